#pragma once
// The service's lock state: the account-wide cloud lock, the administrator
// unlock versions, the lock relays still owed to each user's cloud and one
// `GroupLock` per broker group; and the queries the lock code and the command
// line ask of it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/trading_clock.hpp"
#include "json/record.hpp"
#include "state/cooldowns.hpp"
#include "state/group_lock.hpp"

namespace vb {

// A lock still owed to one user's cloud: it ends at `until`, on one group or
// (none) on every group.
struct OwedRelay {
    UnixSeconds until = 0;
    std::optional<std::string> group;
    std::optional<std::string> reason;
    bool operator==(const OwedRelay&) const = default;
};

struct EnforcementState {
    std::map<std::string, GroupLock> groups;
    bool cloud_locked = false;
    std::int64_t cloud_version = 0;
    std::optional<std::string> cloud_until;  // RFC 3339 text as the cloud sent it
    std::int64_t admin_unlock_version = 0;
    std::map<std::string, std::int64_t> admin_unlock_versions;
    // Per cloud user: the version of the user's last unlocked document that
    // released breach locks; a release needs a later one of the same user.
    std::map<std::string, std::int64_t> breach_release_versions;
    // Per cloud user (the empty text standing for a lock latched signed
    // out): the relay owed to that user's cloud until it shows it.
    std::map<std::string, OwedRelay> cloud_relays_owed;
    std::optional<std::string> cloud_lock_owner;
    // Per cloud user (the empty text standing for no user): the highest lock
    // document version taken from that user's cloud.
    std::map<std::string, std::int64_t> cloud_versions;

    bool operator==(const EnforcementState&) const = default;
};

// The key of a user's records in the per-user maps; the empty text for no
// user.
std::string cloud_user_key(const std::optional<std::string>& user);

// The user a per-user key stands for.
std::optional<std::string> cloud_user_of_key(const std::string& key);

// Whether any relay is still owed to a cloud at `now`, whoever owns it.
bool cloud_relay_owed(const EnforcementState& state, UnixSeconds now);

// Adds the non-empty keys not yet suppressed, sorts the list and sets (or,
// for an empty list, clears) the override's end.
void suppress_breach_keys(GroupLock& group, const std::vector<std::string>& keys, UnixSeconds until);

// The account-wide cloud lock is in force at `now`: set, and its end absent,
// unreadable or later.
bool account_lock_in_force(const EnforcementState& state, UnixSeconds now);

// Whether a lock is in force on this machine at `now`, whoever owns it: a
// breach or manual lock, a pending breach, a schedule lock, a running
// cooldown, the account-wide or a group cloud lock. The command line's lock
// check and the guarded removal ask this.
bool lock_in_force(const EnforcementState& state, const CooldownTrackers& cooldowns, UnixSeconds now);

// The same but for the locks that wait for open positions to close: a
// pending breach and a cooldown not yet put on its group (the schedule lock
// it becomes counts) do not stop the trader yet. The status's `lock_active`
// tells this.
bool lock_taken_hold(const EnforcementState& state, UnixSeconds now);

// The latest end among the local locks in force (breach, pending breach,
// schedule, cooldown); none when only cloud locks hold.
std::optional<UnixSeconds> latest_local_release(const EnforcementState& state, const CooldownTrackers& cooldowns,
                                                UnixSeconds now);

bool cloud_lock_active_for_group(const EnforcementState& state, std::string_view group, UnixSeconds now);

// Whether the group was already released at or after `version` for `owner`.
bool group_owner_matches(const EnforcementState& state, std::string_view group, std::int64_t version,
                         const std::optional<std::string>& owner);

// The reason text to relay for a local lock ending at `until`.
std::string local_lock_reason(const EnforcementState& state, UnixSeconds now, const std::optional<std::string>& owner,
                              UnixSeconds until);

}  // namespace vb

template <>
struct json::Record<vb::OwedRelay> {
    using R = vb::OwedRelay;
    static constexpr std::string_view name = "OwedRelay";
    static constexpr auto members = std::tuple{
        json::required("until", &R::until),
        json::defaulted("group", &R::group),
        json::defaulted("reason", &R::reason),
    };
};

template <>
struct json::Record<vb::EnforcementState> {
    using R = vb::EnforcementState;
    static constexpr std::string_view name = "EnforcementState";
    static constexpr auto members = std::tuple{
        json::defaulted("groups", &R::groups),
        json::defaulted("cloud_locked", &R::cloud_locked),
        json::defaulted("cloud_version", &R::cloud_version),
        json::defaulted("cloud_until", &R::cloud_until),
        json::defaulted("admin_unlock_version", &R::admin_unlock_version),
        json::defaulted("admin_unlock_versions", &R::admin_unlock_versions),
        json::defaulted("breach_release_versions", &R::breach_release_versions),
        json::defaulted("cloud_relays_owed", &R::cloud_relays_owed),
        json::defaulted("cloud_lock_owner", &R::cloud_lock_owner),
        json::defaulted("cloud_versions", &R::cloud_versions),
    };
};
