#include "state/group_lock.hpp"

namespace vb {

bool active_at(const std::optional<UnixSeconds>& until, UnixSeconds now) { return until && now < *until; }

GroupEnforcementStatus group_enforcement_status(const std::string& group, const GroupLock& lock, UnixSeconds now) {
    GroupEnforcementStatus status;
    status.group = group;
    status.schedule_locked = lock.schedule_locked;
    status.breach_locked = active_at(lock.breach_release_at, now);
    status.breach_pending = active_at(lock.pending_breach_release_at, now);
    status.tradovate_blocked = lock.tradovate_blocked;
    status.ninja_blocked = lock.ninja_blocked;
    status.owner_user_id = lock.owner_user_id;
    if (lock.unlock_override_until) status.unlock_override_until = format_rfc3339_utc(*lock.unlock_override_until);
    status.breach_key = lock.breach_key;
    status.unlock_override_breach_key = lock.unlock_override_breach_key;
    return status;
}

json::Value write_group_status(const GroupEnforcementStatus& status) { return json::to_value(status); }

}  // namespace vb
