#include "state/state_file.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "pal/data_dir.hpp"
#include "state/file_text.hpp"
#include "state/legacy_keys.hpp"
#include "state/readers_copy.hpp"

namespace vb {
namespace {

// Keys of an earlier file form: read for the migration, never written.
struct LegacyStateKeys {
    bool breach_locked = false;
    bool tradovate_blocked = false;
    bool ninja_blocked = false;
    std::optional<std::string> ninja_path;
    // The one relay owed to the cloud, before relays were kept per user.
    std::optional<UnixSeconds> cloud_push_until;
    std::optional<std::string> cloud_push_owner;
    std::optional<std::string> cloud_push_group;
    std::optional<std::string> cloud_push_reason;
    // The one breach release version, before it was kept per user.
    std::int64_t breach_release_version = 0;
};

}  // namespace
}  // namespace vb

template <>
struct json::Record<vb::LegacyStateKeys> {
    using R = vb::LegacyStateKeys;
    static constexpr std::string_view name = "EnforcementState";
    static constexpr auto members = std::tuple{
        json::defaulted("legacy_breach_locked", &R::breach_locked).also_as("breach_locked"),
        json::defaulted("legacy_tradovate_blocked", &R::tradovate_blocked).also_as("tradovate_blocked"),
        json::defaulted("legacy_ninja_blocked", &R::ninja_blocked).also_as("ninja_blocked"),
        json::defaulted("legacy_ninja_path", &R::ninja_path).also_as("ninja_path"),
        json::defaulted("legacy_cloud_push_until", &R::cloud_push_until).also_as("cloud_push_until"),
        json::defaulted("legacy_cloud_push_owner", &R::cloud_push_owner).also_as("cloud_push_owner"),
        json::defaulted("legacy_cloud_push_group", &R::cloud_push_group).also_as("cloud_push_group"),
        json::defaulted("legacy_cloud_push_reason", &R::cloud_push_reason).also_as("cloud_push_reason"),
        json::defaulted("legacy_breach_release_version", &R::breach_release_version).also_as("breach_release_version"),
    };
};

namespace vb {
namespace {

using ParsedState = WithLegacyKeys<EnforcementState, LegacyStateKeys>;

// What this service last wrote to `state.json` or found it to hold: the
// service is the file's only writer, so a status learns from this record
// alone whether the state in memory is saved. The stamp (none: no file)
// lets the tamper check see a change made behind the service's back. A
// write in the same tick of the file system's clock can leave the stamp as
// it was, so a stamp that was that young when kept vouches for nothing:
// the check reads the file again until its stamp has aged.
class SavedStateRecord {
public:
    struct Kept {
        std::filesystem::path file;
        std::optional<FileStamp> stamp;
        EnforcementState state;
        bool aged = false;
    };

    // Asked by every status, from many threads at once.
    bool holds(const std::filesystem::path& file, const EnforcementState& state) const {
        const Kept* kept = current();
        return kept && kept->file.native() == file.native() && kept->state == state;
    }

    std::shared_ptr<const Kept> kept() const { return kept_.load(std::memory_order_acquire); }

    void keep(const std::filesystem::path& file, const std::optional<FileStamp>& stamp, const EnforcementState& state) {
        const bool aged = stamp && std::filesystem::file_time_type::clock::now() - stamp->written > stamp_resolution;
        replace(std::make_shared<const Kept>(Kept{file, stamp, state, aged || !stamp}));
    }

    // Drops `seen` unless a newer record replaced it meanwhile.
    void forget(const std::shared_ptr<const Kept>& seen) {
        auto expected = seen;
        if (kept_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
            version_.fetch_add(1, std::memory_order_release);
        }
    }

private:
    // Above the coarsest write time of a file system the data folder may be on.
    static constexpr std::chrono::seconds stamp_resolution{2};

    void replace(std::shared_ptr<const Kept> next) {
        kept_.store(std::move(next), std::memory_order_release);
        version_.fetch_add(1, std::memory_order_release);
    }

    // The kept copy as this thread last took it, taken again after a change:
    // while none comes, a status reads a counter that nobody writes instead
    // of taking turns at the copy's lock. The record is one for the process.
    const Kept* current() const {
        thread_local std::uint64_t taken_version = 0;
        thread_local std::shared_ptr<const Kept> taken;
        const std::uint64_t version = version_.load(std::memory_order_acquire);
        if (version != taken_version) {
            taken = kept_.load(std::memory_order_acquire);
            taken_version = version;
        }
        return taken.get();
    }

    std::atomic<std::shared_ptr<const Kept>> kept_;
    std::atomic<std::uint64_t> version_{1};  // the threads start at 0: their first look takes the copy
};

SavedStateRecord& saved_state_record() {
    static SavedStateRecord record;
    return record;
}

std::optional<FileStamp> stamp_if_present(const std::expected<FileStamp, FileReadError>& stamp) {
    return stamp ? std::optional(*stamp) : std::nullopt;
}

// The single relay of the earlier form becomes its owner's; of two relays
// for one owner the one ending later is kept.
void migrate_legacy_relay(ParsedState& parsed) {
    const LegacyStateKeys& legacy = parsed.legacy;
    if (!legacy.cloud_push_until) return;
    OwedRelay& owed = parsed.current.cloud_relays_owed[cloud_user_key(legacy.cloud_push_owner)];
    if (*legacy.cloud_push_until < owed.until) return;
    owed = OwedRelay{*legacy.cloud_push_until, legacy.cloud_push_group, legacy.cloud_push_reason};
}

// The cloud users the state names anywhere.
std::set<std::string> users_named(const EnforcementState& state) {
    std::set<std::string> users;
    const auto add = [&](const std::optional<std::string>& user) {
        if (user && !user->empty()) users.insert(*user);
    };
    for (const auto* per_user : {&state.cloud_versions, &state.admin_unlock_versions, &state.breach_release_versions}) {
        for (const auto& entry : *per_user) add(entry.first);
    }
    for (const auto& entry : state.cloud_relays_owed) add(entry.first);
    add(state.cloud_lock_owner);
    for (const auto& [name, group] : state.groups) {
        for (const auto* owner : {&group.owner_user_id, &group.pending_owner_user_id, &group.group_cloud_owner_user_id,
                                  &group.cloud_release_owner_user_id}) {
            add(*owner);
        }
        if (group.relay_acknowledged) add(group.relay_acknowledged->owner);
    }
    return users;
}

// The single breach release version of the earlier form was the one user's
// that the file names; when it names several, which one's it was is not
// known, so each of them needs a later version to release a breach, which
// keeps a lock rather than lifting one.
void migrate_legacy_breach_release(ParsedState& parsed) {
    const std::int64_t version = parsed.legacy.breach_release_version;
    if (version <= 0) return;
    for (const std::string& user : users_named(parsed.current)) {
        std::int64_t& kept = parsed.current.breach_release_versions[user];
        kept = std::max(kept, version);
    }
}

void migrate_legacy(ParsedState& parsed, UnixSeconds now) {
    migrate_legacy_relay(parsed);
    migrate_legacy_breach_release(parsed);
    const LegacyStateKeys& legacy = parsed.legacy;
    if (!legacy.breach_locked && !legacy.tradovate_blocked && !legacy.ninja_blocked) return;
    if (parsed.current.groups.contains("tradovate")) return;
    GroupLock group;
    group.tradovate_blocked = legacy.tradovate_blocked;
    group.ninja_blocked = legacy.ninja_blocked;
    group.ninja_path = legacy.ninja_path;
    if (legacy.breach_locked) group.breach_release_at = next_daily_reset(now);
    parsed.current.groups.emplace("tradovate", std::move(group));
}

}  // namespace

std::filesystem::path state_file_path(const std::filesystem::path& data_dir) { return data_dir / "state.json"; }
std::filesystem::path state_file_path() { return state_file_path(pal::data_dir()); }

StateFileRead read_state_file(const std::filesystem::path& file, UnixSeconds now) {
    StateFileRead result;
    auto text = read_utf8_file(file);
    if (!text) {
        result.status = text.error() == FileReadError::missing ? StateFileStatus::missing : StateFileStatus::unreadable;
        return result;
    }
    auto parsed = read_with_legacy_keys<EnforcementState, LegacyStateKeys>(*text);
    if (!parsed) {
        result.status = StateFileStatus::corrupt;
        result.parse_error = parsed.error().text();
        return result;
    }
    migrate_legacy(*parsed, now);
    result.status = StateFileStatus::loaded;
    result.state = std::move(parsed->current);
    return result;
}

EnforcementState load_state(const std::filesystem::path& file, UnixSeconds now) {
    StateFileRead read = read_state_file(file, now);
    if (read.status == StateFileStatus::corrupt) {
        fmt::print(stderr, "[state] CORRUPT state.json (parse failed: {}); retaining file for recovery — using defaults\n",
                   read.parse_error);
        std::error_code ignored;
        std::filesystem::rename(file, std::filesystem::path(file).replace_filename("state.corrupt"), ignored);
    }
    // What the file holds becomes the record the statuses go by.
    state_saved(file, read.state);
    return std::move(read.state);
}

EnforcementState load_state() { return load_state(state_file_path(), clock_now()); }

std::string state_file_text(const EnforcementState& state) { return json::to_text(state, json::Layout::indented); }

bool state_saved(const std::filesystem::path& file, const EnforcementState& state) {
    const auto before = file_stamp(file);
    if (!before && before.error() != FileReadError::missing) return false;
    const auto kept = saved_state_record().kept();
    if (kept && kept->aged && kept->file.native() == file.native() && kept->stamp == stamp_if_present(before) &&
        kept->state == state) {
        return true;
    }
    const auto text = read_utf8_file(file);
    if (!text) {
        if (text.error() != FileReadError::missing || state != EnforcementState{}) return false;
    } else if (*text != state_file_text(state)) {
        return false;
    }
    // A file replaced while it was read tells nothing about the stamp seen.
    const auto after = file_stamp(file);
    if (stamp_if_present(after) == stamp_if_present(before)) saved_state_record().keep(file, stamp_if_present(before), state);
    return true;
}

bool state_saved_as_recorded(const std::filesystem::path& file, const EnforcementState& state) {
    return saved_state_record().holds(file, state);
}

void recheck_state_record() {
    const auto kept = saved_state_record().kept();
    if (kept && !state_saved(kept->file, kept->state)) saved_state_record().forget(kept);
}

bool state_saved(const EnforcementState& state) { return state_saved(state_file_path(), state); }

bool state_saved_as_recorded(const EnforcementState& state) { return state_saved_as_recorded(state_file_path(), state); }

std::expected<void, std::string> save_state(const std::filesystem::path& file, const EnforcementState& state) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    std::string text = state_file_text(state);
    if (auto written = replace_file_if_changed(file, text); !written) {
        return std::unexpected(written.error().message());
    }
    // Written once the state's slot is let go.
    owe_readers_copy(file, std::move(text));
    if (const auto stamp = file_stamp(file)) {
        saved_state_record().keep(file, *stamp, state);
    } else {
        saved_state_record().forget(saved_state_record().kept());
    }
    return {};
}

std::expected<void, std::string> save_state(const EnforcementState& state) { return save_state(state_file_path(), state); }

}  // namespace vb
