#pragma once
// Cooldowns: the lock period after a losing trade, per broker group, kept in
// memory as trackers and across restarts in `cooldowns.json`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "clock/trading_clock.hpp"
#include "json/record.hpp"
#include "state/group_lock.hpp"
#include "state/rule_config.hpp"

namespace vb {

struct CooldownTracker {
    std::optional<UnixSeconds> cooldown_until;
    // Set while the cooldown waits for its group's positions to close: the
    // minutes it still lasts once it takes hold, however long the wait and
    // whatever stops the service meanwhile.
    std::optional<std::uint32_t> waiting_minutes{};
    bool unsaved = false;  // started, but `cooldowns.json` could not be written since

    bool operator==(const CooldownTracker&) const = default;
};

using CooldownTrackers = std::map<std::string, CooldownTracker>;

struct PersistedCooldowns {
    std::map<std::string, UnixSeconds> cooldowns;  // group name to cooldown end
    std::map<std::string, std::uint32_t> waiting;  // group name to the minutes a waiting cooldown owes
};

std::filesystem::path cooldowns_file_path(const std::filesystem::path& data_dir);

// Trackers for the cooldowns of `data_dir`'s `cooldowns.json` that end after
// now. A cooldown that was waiting is still owed in full, however long the
// service was stopped: it ends its minutes from now at the earliest, and
// still waits.
CooldownTrackers load_cooldowns(const std::filesystem::path& data_dir);

// Starts the rule set's cooldown for a new loss of the group (a running
// one that ends later keeps its end) and writes the running cooldowns;
// nothing without cooldown minutes. The error is the failed write: the
// cooldown holds in memory and is marked unsaved, and a loss seen again
// keeps the end of the unsaved cooldown it already started.
std::expected<void, std::error_code> start_cooldown(CooldownTrackers& trackers, const std::string& group,
                                                    const RuleConfig& rules);

// The running cooldowns of `groups`, whose positions were not confirmed flat
// yet: a cooldown counts only once it takes hold, so it waits owing the
// rule set's `minutes`, and its end moves on with the wait, to the minutes
// after `next_cycle` (the earliest it can take hold). Writes the running
// cooldowns when one changed; the error is the failed write, the change
// holding in memory, marked unsaved.
std::expected<void, std::error_code> defer_waiting_cooldowns(CooldownTrackers& trackers,
                                                             const std::set<std::string>& groups,
                                                             UnixSeconds next_cycle, std::uint32_t minutes);

// The cooldowns of `groups` took hold: the schedule cycle put them on their
// groups and `state.json` holds those locks. They wait no more, so a stop
// longer than what is left ends them, as any cooldown. Writes the running
// cooldowns when one was waiting; the error is as for the deferral.
std::expected<void, std::error_code> mark_cooldowns_taken_hold(CooldownTrackers& trackers,
                                                               const std::set<std::string>& groups);

// The groups whose running cooldown has not taken hold: no schedule lock
// holds the group, so the cooldown waits for its positions to close.
std::set<std::string> waiting_cooldown_groups(const CooldownTrackers& trackers,
                                              const std::map<std::string, GroupLock>& groups, UnixSeconds now);

// Whether a cooldown is unsaved; writes the running cooldowns again while one is.
bool any_unsaved_cooldown(const CooldownTrackers& trackers);
std::expected<void, std::error_code> save_unsaved_cooldowns(CooldownTrackers& trackers);

enum class TimeLockKind { cooldown, schedule };

struct TimeLockMatch {
    TimeLockKind kind;
    UnixSeconds until;

    bool operator==(const TimeLockMatch&) const = default;
};

// The time lock a group is under: its running cooldown, or the schedule lock
// when that ends later.
std::optional<TimeLockMatch> match_cooldown_kind(const CooldownTrackers& trackers, UnixSeconds now,
                                                 std::optional<UnixSeconds> schedule_release, std::string_view group);

}  // namespace vb

template <>
struct json::Record<vb::PersistedCooldowns> {
    static constexpr std::string_view name = "PersistedCooldowns";
    static constexpr auto members = std::tuple{json::defaulted("cooldowns", &vb::PersistedCooldowns::cooldowns),
                                               json::defaulted("waiting", &vb::PersistedCooldowns::waiting)};
};
