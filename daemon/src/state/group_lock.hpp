#pragma once
// The lock state of one broker group, kept in `state.json`, and the per-group
// status object of the cloud heartbeat.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock/trading_clock.hpp"
#include "json/record.hpp"

namespace vb {

// The owner's cloud document that first showed the group's local lock: only a
// later decision of that owner's cloud may lift the lock before its time.
struct RelayAcknowledgement {
    std::string owner;
    std::int64_t version = 0;  // of the document that showed the lock
    UnixSeconds until = 0;     // the cloud holds the lock at least this long

    bool operator==(const RelayAcknowledgement&) const = default;
};

// A stored yes or no that keeps a lock when set: a value that cannot be read
// as `false` counts as set, so a damaged file never lifts a lock.
struct LockKeepingFlag {
    bool set = false;

    bool operator==(const LockKeepingFlag&) const = default;
};

struct GroupLock {
    std::optional<UnixSeconds> breach_release_at;
    std::optional<std::string> breach_key;
    std::optional<UnixSeconds> pending_breach_release_at;
    std::optional<std::string> pending_owner_user_id;
    std::optional<std::string> pending_breach_key;
    bool schedule_locked = false;
    std::optional<UnixSeconds> schedule_release_at;
    std::optional<std::string> schedule_reason;
    bool tradovate_blocked = false;
    bool ninja_blocked = false;
    std::optional<std::string> ninja_path;
    std::optional<UnixSeconds> unlock_override_until;
    std::optional<std::string> unlock_override_breach_key;
    std::vector<std::string> suppressed_breach_keys;
    std::vector<std::string> observed_active_breach_keys;
    std::optional<std::int64_t> cloud_release_version;
    std::optional<std::string> cloud_release_owner_user_id;
    bool group_cloud_locked = false;
    std::int64_t group_cloud_version = 0;
    std::optional<std::string> group_cloud_until;
    std::optional<std::string> group_cloud_owner_user_id;
    std::optional<std::string> owner_user_id;
    std::optional<RelayAcknowledgement> relay_acknowledged;
    // Another owner's lock latched into the lock while it held: no single
    // account's cloud lifts it before its time.
    LockKeepingFlag other_owner_joined;

    bool operator==(const GroupLock&) const = default;
};

struct GroupEnforcementStatus {
    std::string group;
    bool schedule_locked = false;
    bool breach_locked = false;
    bool breach_pending = false;
    bool tradovate_blocked = false;
    bool ninja_blocked = false;
    std::optional<std::string> owner_user_id;
    std::optional<std::string> unlock_override_until;
    std::optional<std::string> breach_key;
    std::optional<std::string> unlock_override_breach_key;
};

GroupEnforcementStatus group_enforcement_status(const std::string& group, const GroupLock& lock, UnixSeconds now);

// Whether a lock that ends at `until` (none: no lock) still holds at `now`.
bool active_at(const std::optional<UnixSeconds>& until, UnixSeconds now);

// The status as a value tree for the heartbeat body (keys come out ascending).
json::Value write_group_status(const GroupEnforcementStatus& status);

}  // namespace vb

template <>
struct json::Codec<vb::LockKeepingFlag> {
    static constexpr std::string_view expected = "a boolean";
    static Result<vb::LockKeepingFlag> read(const Value& v) {
        return vb::LockKeepingFlag{!v.is_bool() || v.as_bool()};
    }
    static Value write(const vb::LockKeepingFlag& flag) { return Value{flag.set}; }
    static void append(std::string& out, const vb::LockKeepingFlag& flag) { out += flag.set ? "true" : "false"; }
};

template <>
struct json::Record<vb::RelayAcknowledgement> {
    using R = vb::RelayAcknowledgement;
    static constexpr std::string_view name = "RelayAcknowledgement";
    static constexpr auto members = std::tuple{
        json::required("owner", &R::owner),
        json::required("version", &R::version),
        json::required("until", &R::until),
    };
};

template <>
struct json::Record<vb::GroupLock> {
    using R = vb::GroupLock;
    static constexpr std::string_view name = "GroupLock";
    static constexpr auto members = std::tuple{
        json::defaulted("breach_release_at", &R::breach_release_at),
        json::defaulted("breach_key", &R::breach_key),
        json::defaulted("pending_breach_release_at", &R::pending_breach_release_at),
        json::defaulted("pending_owner_user_id", &R::pending_owner_user_id),
        json::defaulted("pending_breach_key", &R::pending_breach_key),
        json::defaulted("schedule_locked", &R::schedule_locked),
        json::defaulted("schedule_release_at", &R::schedule_release_at),
        json::defaulted("schedule_reason", &R::schedule_reason),
        json::defaulted("tradovate_blocked", &R::tradovate_blocked),
        json::defaulted("ninja_blocked", &R::ninja_blocked),
        json::defaulted("ninja_path", &R::ninja_path),
        json::defaulted("unlock_override_until", &R::unlock_override_until),
        json::defaulted("unlock_override_breach_key", &R::unlock_override_breach_key),
        json::defaulted("suppressed_breach_keys", &R::suppressed_breach_keys),
        json::defaulted("observed_active_breach_keys", &R::observed_active_breach_keys),
        json::defaulted("cloud_release_version", &R::cloud_release_version),
        json::defaulted("cloud_release_owner_user_id", &R::cloud_release_owner_user_id),
        json::defaulted("group_cloud_locked", &R::group_cloud_locked),
        json::defaulted("group_cloud_version", &R::group_cloud_version),
        json::defaulted("group_cloud_until", &R::group_cloud_until),
        json::defaulted("group_cloud_owner_user_id", &R::group_cloud_owner_user_id),
        json::defaulted("owner_user_id", &R::owner_user_id),
        json::defaulted("relay_acknowledged", &R::relay_acknowledged),
        json::defaulted("other_owner_joined", &R::other_owner_joined),
    };
};

template <>
struct json::Record<vb::GroupEnforcementStatus> {
    using R = vb::GroupEnforcementStatus;
    static constexpr std::string_view name = "GroupEnforcementStatus";
    static constexpr auto members = std::tuple{
        json::required("group", &R::group),
        json::required("schedule_locked", &R::schedule_locked),
        json::required("breach_locked", &R::breach_locked),
        json::required("breach_pending", &R::breach_pending),
        json::required("tradovate_blocked", &R::tradovate_blocked),
        json::required("ninja_blocked", &R::ninja_blocked),
        json::required("owner_user_id", &R::owner_user_id),
        json::required("unlock_override_until", &R::unlock_override_until),
        json::required("breach_key", &R::breach_key),
        json::required("unlock_override_breach_key", &R::unlock_override_breach_key),
    };
};
