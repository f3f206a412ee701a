#include "schedule/schedule_decisions.hpp"

#include <set>

namespace vb {

ScheduleWindows schedule_decisions(const std::vector<std::string>& feed_groups, const CooldownTrackers& cooldowns,
                                   UnixSeconds now, std::optional<UnixSeconds> window_end) {
    std::set<std::string> candidates(feed_groups.begin(), feed_groups.end());
    for (const auto& [group, tracker] : cooldowns) {
        if (tracker.cooldown_until && *tracker.cooldown_until > now) candidates.insert(group);
    }
    if (window_end) candidates.insert("tradovate");

    ScheduleWindows decisions;
    for (const std::string& group : candidates) {
        const auto match = match_cooldown_kind(cooldowns, now, window_end, group);
        if (!match) continue;
        const char* reason = match->kind == TimeLockKind::cooldown ? "cooldown" : "schedule";
        decisions.emplace(group, ScheduleWindow{reason, match->until});
    }
    return decisions;
}

std::vector<std::string> groups_needing_flat_check(const EnforcementState& state, const ScheduleWindows& decisions) {
    std::vector<std::string> groups;
    for (const auto& [group, decision] : decisions) {
        const auto lock = state.groups.find(group);
        const bool schedule_locked = lock != state.groups.end() && lock->second.schedule_locked;
        if (!schedule_locked && !group_lock_engaged(state, group)) groups.push_back(group);
    }
    return groups;
}

}  // namespace vb
