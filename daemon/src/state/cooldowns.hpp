#pragma once
// Cooldowns: the lock period after a losing trade, per broker group, kept in
// memory as trackers and across restarts in `cooldowns.json`.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "clock/trading_clock.hpp"
#include "json/record.hpp"
#include "state/rule_config.hpp"

namespace vb {

struct CooldownTracker {
    std::optional<double> last_realized;
    std::optional<UnixSeconds> cooldown_until;
    std::optional<UnixSeconds> last_day;  // the trading day (its start) `last_realized` was read in

    bool operator==(const CooldownTracker&) const = default;
};

using CooldownTrackers = std::map<std::string, CooldownTracker>;

struct PersistedCooldowns {
    std::map<std::string, UnixSeconds> cooldowns;  // group name to cooldown end
};

std::filesystem::path cooldowns_file_path(const std::filesystem::path& data_dir);

// Trackers for the cooldowns of `data_dir`'s `cooldowns.json` that end after now.
CooldownTrackers load_cooldowns(const std::filesystem::path& data_dir);

// Feeds one poll's realized result of a group, read in the trading day
// starting at `day`. A new loss (realized down by more than 0.01 within the
// day) starts the rule set's cooldown and writes the running cooldowns: a
// trade counts when its cash result is read, whether the broker lists its
// fills yet or not. Otherwise only the figures are kept.
void save_cooldowns(CooldownTrackers& trackers, const std::string& group, const RuleConfig& rules, double realized,
                    UnixSeconds day);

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
    static constexpr auto members = std::tuple{json::defaulted("cooldowns", &vb::PersistedCooldowns::cooldowns)};
};
