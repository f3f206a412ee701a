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

// Whether a lock of the document that ends at `until` is one relayed from
// here ending at `relayed`.
bool ends_as_relayed(const std::optional<std::string>& until, UnixSeconds relayed) {
    const auto end = until ? parse_rfc3339(*until) : std::nullopt;
    return end && *end >= relayed - relay_rounding_early && *end <= relayed + relay_rounding_late;
}

// A group lock is this device's own when it names `device_id` and ends where
// a lock of the user's on that group family relayed from here ends: one still
// owed, or one the user's cloud has shown. A lock shown long ago is no
// evidence for one that ends elsewhere.
bool own_group_lock(const EnforcementState& state, const CloudGroupLock& entry, std::string_view device_id,
                    const Owner& user, UnixSeconds now) {
    if (device_id.empty() || entry.sourceDevice != device_id) return false;
    if (const auto owed = pending_cloud_relay(state, now, user); owed && owed->group) {
        if (lock_reason_matches(entry, *owed->group, owed->reason, owed->until) && ends_as_relayed(entry.until, owed->until)) {
            return true;
        }
    }
    const std::string key = cloud_user_key(user);
    return std::any_of(state.groups.begin(), state.groups.end(), [&](const auto& group) {
        const auto& acknowledged = group.second.relay_acknowledged;
        return same_group(group.first, entry.group) && acknowledged && acknowledged->owner == key &&
               ends_as_relayed(entry.until, acknowledged->until);
    });
}

}  // namespace

bool own_account_lock(const StateSlot& slot, const CloudLock& document, std::string_view device_id, const Owner& user,
                      UnixSeconds now) {
    if (device_id.empty() || !document.locked || document.sourceDevice != device_id || !document.until) return false;
    const auto relayed = relayed_account_lock_end(slot, user, now);
    return relayed && ends_as_relayed(document.until, *relayed);
}

bool other_device_names(const StateSlot& slot, const CloudLock& document, std::string_view device_id, const Owner& user,
                        UnixSeconds now) {
    if (document.sourceDevice == device_id && !own_account_lock(slot, document, device_id, user, now)) return true;
    return std::any_of(document.groupLocks.begin(), document.groupLocks.end(), [&](const CloudGroupLock& entry) {
        return entry.sourceDevice == device_id && !own_group_lock(slot.enforcement, entry, device_id, user, now);
    });
}

bool tradovate_lock_awaits_flat(const StateSlot& slot, const CloudLock& document, std::string_view device_id,
                                const Owner& user, UnixSeconds now) {
    const EnforcementState& state = slot.enforcement;
    if (account_lock_in_force(state, now)) return false;
    const bool enforced_here = std::any_of(state.groups.begin(), state.groups.end(), [](const auto& group) {
        return same_group(group.first, "tradovate") && group.second.tradovate_blocked;
    });
    if (enforced_here) return false;
    return std::any_of(document.groupLocks.begin(), document.groupLocks.end(), [&](const CloudGroupLock& entry) {
        return entry.locked && same_group(entry.group, "tradovate") && !own_group_lock(state, entry, device_id, user, now);
    });
}

}  // namespace vb
