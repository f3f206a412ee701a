#include "state/stateful_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

#include <fmt/core.h>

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
namespace {

// Written under the figures' mutex, read by the next pass under it.
std::atomic<bool> stateful_save_failed{false};

}  // namespace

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
        GroupStateful carried;
        carried.week_id = legacy.week_id;
        carried.week_anchor = legacy.week_anchor;
        carried.last_realized = legacy.last_realized;
        carried.loss_streak = legacy.loss_streak;
        state.groups.emplace("tradovate", carried);
    }
    return state;
}

GroupStateful& stateful_entry(StatefulState& state, const std::string& account) { return state.accounts[account]; }

namespace {

bool scoped_to(const std::string& key, std::string_view group) {
    return key.size() > group.size() && key.ends_with(group) && key[key.size() - group.size() - 1] == '|';
}

// The group's figures of an earlier form, taken out of the state.
std::optional<GroupStateful> take_group_figures(StatefulState& state, std::string_view group) {
    std::optional<GroupStateful> kept;
    if (const auto own = state.groups.find(std::string(group)); own != state.groups.end()) {
        kept = own->second;
        state.groups.erase(own);
    }
    std::optional<GroupStateful> scoped_kept;
    for (auto it = state.groups.begin(); it != state.groups.end();) {
        if (!scoped_to(it->first, group)) {
            ++it;
            continue;
        }
        const GroupStateful& scoped = it->second;
        const bool later = !scoped_kept || scoped.week_id > scoped_kept->week_id ||
                           (scoped.week_id == scoped_kept->week_id && scoped.week_anchor > scoped_kept->week_anchor);
        if (later) scoped_kept = scoped;
        it = state.groups.erase(it);
    }
    return kept ? kept : scoped_kept;
}

}  // namespace

bool carry_group_figures(StatefulState& state, std::string_view group, const std::vector<AccountEquity>& accounts) {
    if (accounts.empty()) return false;
    const std::optional<GroupStateful> figures = take_group_figures(state, group);
    if (!figures) return false;
    std::vector<const AccountEquity*> fresh;
    for (const AccountEquity& account : accounts) {
        const bool listed = std::any_of(fresh.begin(), fresh.end(), [&](const AccountEquity* f) { return f->account == account.account; });
        if (!listed && !state.accounts.contains(account.account)) fresh.push_back(&account);
    }
    if (fresh.empty()) return true;
    double others = 0;
    for (std::size_t i = 1; i < fresh.size(); ++i) others += fresh[i]->equity;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        GroupStateful carried;
        carried.week_id = figures->week_id;
        if (figures->week_anchor) carried.week_anchor = i == 0 ? *figures->week_anchor - others : fresh[i]->equity;
        carried.loss_streak = figures->loss_streak;
        state.accounts.emplace(fresh[i]->account, carried);
    }
    return true;
}

std::expected<void, std::error_code> save_stateful(const StatefulState& state) {
    const auto path = stateful_file_path();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);  // a failure is the write's to report
    auto written = replace_file_if_changed(path, json::to_text(state, json::Layout::indented));
    if (!written) fmt::print(stderr, "[stateful] stateful.json not written: {}; will retry\n", written.error().message());
    stateful_save_failed = !written;
    return written;
}

bool stateful_unsaved() { return stateful_save_failed; }

}  // namespace vb
