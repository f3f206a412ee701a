#include "state/enforcement_state.hpp"

#include <algorithm>

namespace vb {
namespace {

bool before(const std::optional<UnixSeconds>& until, UnixSeconds now) { return until && now < *until; }

// A release time kept as text: absent or unparsable means no end.
bool text_until_in_force(const std::optional<std::string>& until, UnixSeconds now) {
    if (!until) return true;
    const auto at = parse_rfc3339(*until);
    return !at || now < *at;
}

const GroupLock* find_group(const EnforcementState& state, std::string_view group) {
    const auto it = state.groups.find(std::string(group));
    return it == state.groups.end() ? nullptr : &it->second;
}

// Absent owner and owner given: an absent owner matches only an absent one.
bool owner_allows(const std::optional<std::string>& holder, const std::optional<std::string>& owner) {
    return !holder || holder == owner;
}

}  // namespace

std::string cloud_user_key(const std::optional<std::string>& user) { return user.value_or(""); }

std::optional<std::string> cloud_user_of_key(const std::string& key) {
    if (key.empty()) return std::nullopt;
    return key;
}

bool cloud_relay_owed(const EnforcementState& state, UnixSeconds now) {
    return std::any_of(state.cloud_relays_owed.begin(), state.cloud_relays_owed.end(),
                       [&](const auto& entry) { return now < entry.second.until; });
}

bool account_lock_in_force(const EnforcementState& state, UnixSeconds now) {
    return state.cloud_locked && text_until_in_force(state.cloud_until, now);
}

void suppress_breach_keys(GroupLock& group, const std::vector<std::string>& keys, UnixSeconds until) {
    auto& list = group.suppressed_breach_keys;
    for (const auto& key : keys) {
        if (key.empty() || std::find(list.begin(), list.end(), key) != list.end()) continue;
        list.push_back(key);
    }
    std::sort(list.begin(), list.end());
    group.unlock_override_until = list.empty() ? std::nullopt : std::optional<UnixSeconds>{until};
}

namespace {

// A schedule lock without an end holds: it cannot be shown to be over.
bool schedule_lock_holds(const GroupLock& group, UnixSeconds now) {
    return group.schedule_locked && (!group.schedule_release_at || now < *group.schedule_release_at);
}

// Whether the locks that wait for open positions to close count: a pending
// breach and a cooldown the schedule task has not yet put on the group.
enum class WaitingLocks { count, leave_out };

// Every end of a local lock of the group that is still ahead.
std::vector<UnixSeconds> local_ends(const GroupLock& group, UnixSeconds now, WaitingLocks waiting) {
    std::vector<UnixSeconds> ends;
    if (before(group.breach_release_at, now)) ends.push_back(*group.breach_release_at);
    if (waiting == WaitingLocks::count && before(group.pending_breach_release_at, now)) {
        ends.push_back(*group.pending_breach_release_at);
    }
    if (schedule_lock_holds(group, now) && group.schedule_release_at) ends.push_back(*group.schedule_release_at);
    return ends;
}

std::vector<UnixSeconds> cooldown_ends(const CooldownTrackers& cooldowns, UnixSeconds now) {
    std::vector<UnixSeconds> ends;
    for (const auto& [group, tracker] : cooldowns) {
        if (before(tracker.cooldown_until, now)) ends.push_back(*tracker.cooldown_until);
    }
    return ends;
}

// The locks of the state; a running cooldown that has taken hold is among
// them as its group's schedule lock.
bool any_state_lock(const EnforcementState& state, UnixSeconds now, WaitingLocks waiting) {
    if (account_lock_in_force(state, now)) return true;
    return std::any_of(state.groups.begin(), state.groups.end(), [&](const auto& entry) {
        const auto& [name, group] = entry;
        return !local_ends(group, now, waiting).empty() || schedule_lock_holds(group, now) ||
               cloud_lock_active_for_group(state, name, now);
    });
}

}  // namespace

bool lock_in_force(const EnforcementState& state, const CooldownTrackers& cooldowns, UnixSeconds now) {
    return !cooldown_ends(cooldowns, now).empty() || any_state_lock(state, now, WaitingLocks::count);
}

bool lock_taken_hold(const EnforcementState& state, UnixSeconds now) {
    return any_state_lock(state, now, WaitingLocks::leave_out);
}

std::optional<UnixSeconds> latest_local_release(const EnforcementState& state, const CooldownTrackers& cooldowns,
                                                UnixSeconds now) {
    std::vector<UnixSeconds> ends = cooldown_ends(cooldowns, now);
    for (const auto& [name, group] : state.groups) {
        const auto group_ends = local_ends(group, now, WaitingLocks::count);
        ends.insert(ends.end(), group_ends.begin(), group_ends.end());
    }
    if (ends.empty()) return std::nullopt;
    return *std::max_element(ends.begin(), ends.end());
}

bool cloud_lock_active_for_group(const EnforcementState& state, std::string_view group, UnixSeconds now) {
    const bool account_lock = account_lock_in_force(state, now);
    const GroupLock* lock = find_group(state, group);
    if (lock == nullptr) return account_lock;
    const bool own_lock = lock->group_cloud_locked && text_until_in_force(lock->group_cloud_until, now);
    const bool released = lock->cloud_release_owner_user_id == state.cloud_lock_owner &&
                          lock->cloud_release_version && *lock->cloud_release_version >= state.cloud_version;
    return (account_lock && !released) || own_lock;
}

bool group_owner_matches(const EnforcementState& state, std::string_view group, std::int64_t version,
                         const std::optional<std::string>& owner) {
    const GroupLock* lock = find_group(state, group);
    if (lock == nullptr) return false;
    if (lock->cloud_release_owner_user_id != owner) return false;
    if (!lock->cloud_release_version || *lock->cloud_release_version < version) return false;
    const auto applied = state.admin_unlock_versions.find(owner.value_or(""));
    return applied == state.admin_unlock_versions.end() || applied->second >= version;
}

std::string local_lock_reason(const EnforcementState& state, UnixSeconds now, const std::optional<std::string>& owner,
                              UnixSeconds until) {
    if (now < until) {
        const auto breach = std::find_if(state.groups.begin(), state.groups.end(), [&](const auto& entry) {
            return entry.second.breach_release_at == until && owner_allows(entry.second.owner_user_id, owner);
        });
        if (breach != state.groups.end() && breach->second.breach_key) return *breach->second.breach_key;
    }
    const auto schedule = std::find_if(state.groups.begin(), state.groups.end(), [&](const auto& entry) {
        const GroupLock& g = entry.second;
        return g.schedule_locked && now < until && g.schedule_release_at == until &&
               owner_allows(g.owner_user_id, owner);
    });
    if (schedule != state.groups.end() && schedule->second.schedule_reason) return *schedule->second.schedule_reason;
    for (const auto& [user, relay] : state.cloud_relays_owed) {
        if (relay.until == until && owner_allows(cloud_user_of_key(user), owner) && relay.reason) return *relay.reason;
    }
    return "Desktop local lock";
}

}  // namespace vb
