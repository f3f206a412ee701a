#include "state/stateful_store.hpp"

#include <system_error>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "state/file_text.hpp"
#include "state/legacy_keys.hpp"

namespace vb {
namespace {

// The top-level figures of the earlier single-group form.
struct LegacyStatefulKeys {
    std::optional<std::int64_t> week_id;
    std::optional<double> week_anchor;
    std::optional<double> last_realized;
    std::uint32_t loss_streak = 0;
};

}  // namespace
}  // namespace vb

template <>
struct json::Record<vb::LegacyStatefulKeys> {
    using R = vb::LegacyStatefulKeys;
    static constexpr std::string_view name = "StatefulState";
    static constexpr auto members = std::tuple{
        json::defaulted("legacy_week_id", &R::week_id).also_as("week_id"),
        json::defaulted("legacy_week_anchor", &R::week_anchor).also_as("week_anchor"),
        json::defaulted("legacy_last_realized", &R::last_realized).also_as("last_realized"),
        json::defaulted("legacy_loss_streak", &R::loss_streak).also_as("loss_streak"),
    };
};

namespace vb {

std::filesystem::path stateful_file_path() { return pal::data_dir() / "stateful.json"; }

StatefulState load_stateful() {
    auto text = read_utf8_file(stateful_file_path());
    if (!text) return {};
    auto parsed = read_with_legacy_keys<StatefulState, LegacyStatefulKeys>(*text);
    if (!parsed) return {};
    StatefulState state = std::move(parsed->current);
    const LegacyStatefulKeys& legacy = parsed->legacy;
    const bool any_legacy = legacy.week_id || legacy.week_anchor || legacy.last_realized || legacy.loss_streak != 0;
    if (any_legacy && !state.groups.contains("tradovate")) {
        state.groups.emplace("tradovate", GroupStateful{legacy.week_id, legacy.week_anchor, legacy.last_realized,
                                                        std::nullopt, legacy.loss_streak});
    }
    return state;
}

GroupStateful& stateful_entry(StatefulState& state, std::string_view group) {
    const std::string key(group);
    const std::string scoped_suffix = "|" + key;
    std::optional<GroupStateful> kept;
    for (auto it = state.groups.begin(); it != state.groups.end();) {
        if (!it->first.ends_with(scoped_suffix)) {
            ++it;
            continue;
        }
        const GroupStateful& scoped = it->second;
        const bool later = !kept || scoped.week_id > kept->week_id ||
                           (scoped.week_id == kept->week_id && scoped.week_anchor > kept->week_anchor);
        if (later) kept = scoped;
        it = state.groups.erase(it);
    }
    if (kept && !state.groups.contains(key)) state.groups.emplace(key, *kept);
    return state.groups[key];
}

void save_stateful(const StatefulState& state) {
    const auto path = stateful_file_path();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    (void)pal::write_file_atomic(path, json::to_text(state, json::Layout::indented));
}

}  // namespace vb
