#include "layers/group_locks.hpp"

#include <algorithm>
#include <set>

#include "state/state_file.hpp"

namespace vb {
namespace {

// The later release, yet never past the next weekly boundary after `now`,
// the longest any breach locks for: a release time computed while the clock
// was wrong comes back to it at the next latch instead of holding for ever.
UnixSeconds later_within_horizon(const std::optional<UnixSeconds>& current, UnixSeconds release, UnixSeconds now) {
    return std::min(current ? std::max(*current, release) : release, next_weekly_reset(now));
}

// Whether a breach, manual or schedule lock holds the group at `now`.
bool lock_holds(const GroupLock& group, UnixSeconds now) {
    return active_at(group.breach_release_at, now) ||
           (group.schedule_locked && (!group.schedule_release_at || now < *group.schedule_release_at));
}

// A lock's owner is set when it latches and never changes while it holds,
// whoever is signed in (a lock latched signed out stays without owner): a
// later latch only makes it hold longer, up to the horizon, and the owner's
// acknowledgement covers only the end its cloud showed. A new lock is new to
// the cloud: no earlier acknowledgement covers it. Nor does one cover a lock
// that another owner's latch joined, and the lock says so, so that the
// owner's acknowledgement of a relay still owed when the other latched does
// not cover it either: neither cloud showed the other's lock, so no cloud
// lifts the two before their time.
void latch_owner_and_release(GroupLock& group, UnixSeconds now, UnixSeconds release, const Owner& owner) {
    if (!lock_holds(group, now)) {
        group.owner_user_id = owner;
        group.relay_acknowledged.reset();
        group.other_owner_joined = {};
    } else if (group.owner_user_id != owner) {
        group.relay_acknowledged.reset();
        group.other_owner_joined.set = true;
    }
    group.breach_release_at = later_within_horizon(group.breach_release_at, release, now);
}

const GroupLock* find_group(const EnforcementState& state, const std::string& group) {
    const auto it = state.groups.find(group);
    return it == state.groups.end() ? nullptr : &it->second;
}

bool contains(const std::vector<std::string>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

void clear_schedule_lock(GroupLock& group) {
    group.schedule_locked = false;
    group.schedule_release_at.reset();
    group.schedule_reason.reset();
}

void leave_schedule_window(GroupLock& group) {
    std::erase(group.suppressed_breach_keys, "schedule");
    if (group.unlock_override_breach_key == "schedule") group.unlock_override_breach_key.reset();
    if (!group.unlock_override_breach_key && group.suppressed_breach_keys.empty()) group.unlock_override_until.reset();
}

}  // namespace

UnixSeconds breach_release(bool weekly, UnixSeconds read_at) {
    return weekly ? next_weekly_reset(read_at) : next_daily_reset(read_at);
}

bool key_released_at(const GroupLock& group, const std::string& key, UnixSeconds now) {
    return contains(group.suppressed_breach_keys, key) ||
           (active_at(group.unlock_override_until, now) && group.unlock_override_breach_key == key);
}

void latch_lock(EnforcementState& state, UnixSeconds release, const Owner& owner, const std::optional<std::string>& group,
                const std::optional<std::string>& reason) {
    const UnixSeconds now = clock_now();
    std::erase_if(state.cloud_relays_owed, [&](const auto& entry) { return entry.second.until <= now; });
    // Each owner's relay is its own: another owner's stays whole until that
    // owner's cloud shows it, and the owner's own gives way only to a lock
    // ending no earlier.
    OwedRelay& owed = state.cloud_relays_owed[cloud_user_key(owner)];
    if (release < owed.until) return;
    owed = OwedRelay{release, group, reason};
}

LayerResult apply_manual_block(StateSlot& slot, const std::vector<std::string>& groups, const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds now = clock_now();
    const UnixSeconds release = next_daily_reset(now);
    const std::set<std::string> distinct(groups.begin(), groups.end());
    for (const std::string& name : distinct) {
        GroupLock& group = state.groups[name];
        latch_owner_and_release(group, now, release, owner);
        group.breach_key = "manual";
    }
    // The relay says "manual" itself: the group may hold another owner's
    // lock, whose reason is not this owner's.
    latch_lock(state, release, owner, distinct.size() == 1 ? std::optional(*distinct.begin()) : std::nullopt,
               "manual");
    return reconcile_block_layers(slot);
}

LayerResult latch_breach_lock(StateSlot& slot, const std::string& group, bool weekly, const std::string& key,
                              const Owner& owner, UnixSeconds read_at) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds now = clock_now();
    const UnixSeconds release = breach_release(weekly, read_at);
    const GroupLock* existing = find_group(state, group);
    if (existing != nullptr && key_released_at(*existing, key, now)) return reconcile_block_layers(slot);

    GroupLock& lock = state.groups[group];
    latch_owner_and_release(lock, now, release, owner);
    lock.breach_key = key;
    lock.pending_breach_release_at.reset();
    lock.pending_owner_user_id.reset();
    lock.pending_breach_key.reset();
    latch_lock(state, *lock.breach_release_at, lock.owner_user_id, group, lock.breach_key);
    return reconcile_block_layers(slot);
}

LayerResult latch_pending_breach(StateSlot& slot, const std::string& group, bool weekly,
                                 const std::string& key, const Owner& owner, UnixSeconds read_at) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds release = breach_release(weekly, read_at);
    GroupLock& lock = state.groups[group];
    lock.pending_breach_release_at = later_within_horizon(lock.pending_breach_release_at, release, clock_now());
    lock.pending_owner_user_id = owner;
    lock.pending_breach_key = key;
    return save_state(state);
}

std::expected<bool, std::string> promote_pending_breach(StateSlot& slot, const std::string& group) {
    EnforcementState& state = slot.enforcement;
    const auto it = state.groups.find(group);
    if (it == state.groups.end()) return false;
    GroupLock& lock = it->second;
    const UnixSeconds now = clock_now();
    if (!active_at(lock.pending_breach_release_at, now)) {
        lock.pending_breach_release_at.reset();
        lock.pending_owner_user_id.reset();
        lock.pending_breach_key.reset();
        if (auto saved = save_state(state); !saved) return std::unexpected(saved.error());
        return false;
    }
    const UnixSeconds pending_release = *lock.pending_breach_release_at;
    latch_owner_and_release(lock, now, pending_release, std::exchange(lock.pending_owner_user_id, std::nullopt));
    lock.breach_key = std::exchange(lock.pending_breach_key, std::nullopt);
    lock.pending_breach_release_at.reset();
    latch_lock(state, *lock.breach_release_at, lock.owner_user_id, group, lock.breach_key);
    if (auto reconciled = reconcile_block_layers(slot); !reconciled) return std::unexpected(reconciled.error());
    return true;
}

LayerResult apply_schedule_locks(StateSlot& slot, const ScheduleWindows& windows, UnixSeconds now,
                                 const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    struct NewScheduleLock {
        std::string group;
        std::string reason;
        UnixSeconds end;
        Owner owner;
    };
    std::vector<NewScheduleLock> to_relay;
    for (const auto& entry : windows) state.groups[entry.first];

    for (auto& [name, group] : state.groups) {
        const auto noted_release = group.schedule_release_at;
        const auto noted_reason = group.schedule_reason;
        const bool held = lock_holds(group, now);
        const auto window = windows.find(name);
        if (window == windows.end()) {
            // A lock whose window closed early because the clock was set back
            // holds until its own release time.
            if (active_at(group.schedule_locked ? group.schedule_release_at : std::nullopt, now) &&
                !key_released_at(group, "schedule", now)) {
                continue;
            }
            leave_schedule_window(group);
            clear_schedule_lock(group);
            continue;
        }
        if (key_released_at(group, "schedule", now)) {
            clear_schedule_lock(group);
            continue;
        }
        group.schedule_locked = true;
        if (!group.breach_release_at) group.breach_key = "schedule";
        if (!held) {
            group.owner_user_id = owner;
            group.other_owner_joined = {};
        }
        group.schedule_release_at = window->second.end;
        group.schedule_reason = window->second.reason;
        if (noted_release != window->second.end || noted_reason != window->second.reason) {
            group.relay_acknowledged.reset();
            to_relay.push_back({name, window->second.reason, window->second.end, group.owner_user_id});
        }
    }
    for (const auto& lock : to_relay) latch_lock(state, lock.end, lock.owner, lock.group, lock.reason);
    return reconcile_block_layers(slot);
}

std::expected<bool, std::string> update_observed_breach_keys(StateSlot& slot, const std::string& group,
                                                             const std::vector<std::string>& keys) {
    EnforcementState& state = slot.enforcement;
    const auto it = state.groups.find(group);
    if (it == state.groups.end()) return false;
    GroupLock& lock = it->second;

    std::vector<std::string> observed = keys;
    std::sort(observed.begin(), observed.end());
    observed.erase(std::unique(observed.begin(), observed.end()), observed.end());

    std::vector<std::string> suppressed;
    for (const auto& key : lock.suppressed_breach_keys) {
        if (key == "schedule" || contains(observed, key)) suppressed.push_back(key);
    }
    bool override_cleared = false;
    if (lock.unlock_override_breach_key && *lock.unlock_override_breach_key != "schedule" &&
        !contains(observed, *lock.unlock_override_breach_key)) {
        lock.unlock_override_breach_key.reset();
        override_cleared = true;
    }
    const bool changed = suppressed != lock.suppressed_breach_keys || observed != lock.observed_active_breach_keys ||
                         override_cleared;
    lock.observed_active_breach_keys = std::move(observed);
    lock.suppressed_breach_keys = std::move(suppressed);
    if (lock.suppressed_breach_keys.empty() && !lock.unlock_override_breach_key) lock.unlock_override_until.reset();
    if (!changed) return false;
    if (auto saved = save_state(state); !saved) return std::unexpected(saved.error());
    return true;
}

bool breach_key_suppressed(const EnforcementState& state, const std::string& group, const std::string& key) {
    const GroupLock* lock = find_group(state, group);
    return lock != nullptr && key_released_at(*lock, key, clock_now());
}

bool breach_lock_active(const EnforcementState& state, const std::string& group) {
    const GroupLock* lock = find_group(state, group);
    return lock != nullptr && active_at(lock->breach_release_at, clock_now());
}

bool pending_breach_active(const EnforcementState& state, const std::string& group) {
    const GroupLock* lock = find_group(state, group);
    return lock != nullptr && active_at(lock->pending_breach_release_at, clock_now());
}

std::optional<std::string> group_breach_key(const EnforcementState& state, const std::string& group) {
    const GroupLock* lock = find_group(state, group);
    return lock != nullptr ? lock->breach_key : std::nullopt;
}

bool group_lock_engaged(const EnforcementState& state, const std::string& group) {
    const GroupLock* lock = find_group(state, group);
    return lock != nullptr && (lock->tradovate_blocked || lock->ninja_blocked);
}

bool cloud_lock_active(const EnforcementState& state) { return account_lock_in_force(state, clock_now()); }

}  // namespace vb
