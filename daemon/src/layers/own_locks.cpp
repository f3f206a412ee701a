#include "layers/own_locks.hpp"

#include <algorithm>
#include <string>

#include "layers/cloud_locks.hpp"
#include "state/rule_keys.hpp"

namespace vb {
namespace {

// The cloud ends a relayed lock the relay's whole minutes after it took the
// relay: up to a minute past the lock's own end, plus the relay's way there.
constexpr UnixSeconds relay_rounding_early = 60;
constexpr UnixSeconds relay_rounding_late = 120;

// The end of the account-wide lock raised here that is owed to the user's
// cloud, or else of the latest one it has shown.
std::optional<UnixSeconds> relayed_account_lock_end(const StateSlot& slot, const Owner& user, UnixSeconds now) {
    if (const auto owed = pending_cloud_relay(slot.enforcement, now, user); owed && !owed->group) return owed->until;
    std::optional<UnixSeconds> end;
    for (const std::string& key : {cloud_user_key(user), std::string()}) {
        const auto it = slot.account_locks_shown.find(key);
        if (it != slot.account_locks_shown.end()) end = std::max(end.value_or(it->second), it->second);
    }
    return end;
}

// A group lock naming this device's id is its own when the device holds a
// lock of the user's on that group family that it relayed: one still owed,
// or one the user's cloud has shown.
bool own_group_lock(const EnforcementState& state, const CloudGroupLock& entry, const Owner& user, UnixSeconds now) {
    if (const auto owed = pending_cloud_relay(state, now, user); owed && owed->group) {
        if (lock_reason_matches(entry, *owed->group, owed->reason, owed->until)) return true;
    }
    const std::string key = cloud_user_key(user);
    return std::any_of(state.groups.begin(), state.groups.end(), [&](const auto& group) {
        const auto& acknowledged = group.second.relay_acknowledged;
        return same_group(group.first, entry.group) && acknowledged && acknowledged->owner == key;
    });
}

}  // namespace

bool own_account_lock(const StateSlot& slot, const CloudLock& document, std::string_view device_id, const Owner& user,
                      UnixSeconds now) {
    if (device_id.empty() || !document.locked || document.sourceDevice != device_id || !document.until) return false;
    const auto relayed = relayed_account_lock_end(slot, user, now);
    const auto until = parse_rfc3339(*document.until);
    return relayed && until && *until >= *relayed - relay_rounding_early && *until <= *relayed + relay_rounding_late;
}

bool other_device_names(const StateSlot& slot, const CloudLock& document, std::string_view device_id, const Owner& user,
                        UnixSeconds now) {
    if (document.sourceDevice == device_id && !own_account_lock(slot, document, device_id, user, now)) return true;
    return std::any_of(document.groupLocks.begin(), document.groupLocks.end(), [&](const CloudGroupLock& entry) {
        return entry.sourceDevice == device_id && !own_group_lock(slot.enforcement, entry, user, now);
    });
}

}  // namespace vb
