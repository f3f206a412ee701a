#pragma once
// The cloud's lock document (read only) and the body that relays a lock raised
// on this device.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/trading_clock.hpp"
#include "json/record.hpp"
#include "state/envelope.hpp"

namespace vb {

struct AdminUnlock {
    std::int64_t version = 0;
    std::optional<std::string> group;
};

struct CloudGroupLock {
    std::string group;
    bool locked = false;
    std::optional<std::string> until;
    std::int64_t version = 0;
    std::optional<std::string> reason;
    std::optional<std::string> sourceDevice;
};

struct CloudAccessLock {
    std::string product;
    std::string until;
};

struct CloudLock {
    bool locked = false;
    std::optional<std::string> until;
    std::int64_t version = 0;
    std::optional<std::string> reason;
    std::optional<std::string> sourceDevice;
    std::optional<AdminUnlock> adminUnlock;
    std::map<std::string, std::vector<std::string>> unlockOverrideBreachKeys;
    std::vector<CloudGroupLock> groupLocks;
    std::vector<CloudAccessLock> accessLocks;
};

// Group name (folded) or "*" to the rule keys an unlock override covers.
using OverrideBreachKeys = std::map<std::string, std::vector<std::string>>;

// Reads the lock endpoint's answer: an envelope holding the document.
json::Result<CloudLock> read_cloud_lock_answer(std::string_view body);

// How far the document's versions may run ahead of the last one seen: one
// answer with a version near the top of the range would otherwise make every
// later honest lock look old.
inline constexpr std::int64_t version_leap_limit = std::int64_t{1} << 32;

// "lock document version {v} is 4294967296 or more ahead of the last seen
// version {s}" for the first version of the document (its own, then its
// group locks', then its administrator unlock's) that runs that far ahead of
// `last_seen`; none when all are within, and none while nothing was seen
// (`last_seen` 0).
std::optional<std::string> version_leap(const CloudLock& lock, std::int64_t last_seen);

// The products whose web access is blocked at `now`, ascending, distinct.
std::vector<std::string> active_access_products(const CloudLock& lock, UnixSeconds now);

// Whether a group lock of the document covers a lock this device relayed.
bool lock_reason_matches(const CloudGroupLock& lock, std::string_view group, std::string_view reason,
                         UnixSeconds relay_release_at);

OverrideBreachKeys parse_override_breach_keys(const std::map<std::string, std::vector<std::string>>& raw);

// The relay body as a value tree (written out, its keys come ascending).
// `group` absent: an account-wide lock.
json::Value build_lock_relay_body(std::int64_t duration_minutes, std::string_view reason, std::string_view device_id,
                                  std::optional<std::string_view> group, std::optional<std::int64_t> observed_version);

}  // namespace vb

template <>
struct json::Record<vb::AdminUnlock> {
    static constexpr std::string_view name = "AdminUnlock";
    static constexpr auto members = std::tuple{
        json::defaulted("version", &vb::AdminUnlock::version),
        json::defaulted("group", &vb::AdminUnlock::group),
    };
};

template <>
struct json::Record<vb::CloudGroupLock> {
    using R = vb::CloudGroupLock;
    static constexpr std::string_view name = "CloudGroupLock";
    static constexpr auto members = std::tuple{
        json::required("group", &R::group),
        json::defaulted("locked", &R::locked),
        json::defaulted("until", &R::until),
        json::defaulted("version", &R::version),
        json::defaulted("reason", &R::reason),
        json::defaulted("sourceDevice", &R::sourceDevice),
    };
};

template <>
struct json::Record<vb::CloudAccessLock> {
    static constexpr std::string_view name = "CloudAccessLock";
    static constexpr auto members = std::tuple{
        json::required("product", &vb::CloudAccessLock::product),
        json::required("until", &vb::CloudAccessLock::until),
    };
};

template <>
struct json::Record<vb::CloudLock> {
    using R = vb::CloudLock;
    static constexpr std::string_view name = "CloudLock";
    static constexpr auto members = std::tuple{
        json::defaulted("locked", &R::locked),
        json::defaulted("until", &R::until),
        json::defaulted("version", &R::version),
        json::defaulted("reason", &R::reason),
        json::defaulted("sourceDevice", &R::sourceDevice),
        json::defaulted("adminUnlock", &R::adminUnlock),
        json::defaulted("unlockOverrideBreachKeys", &R::unlockOverrideBreachKeys),
        json::defaulted("groupLocks", &R::groupLocks),
        json::defaulted("accessLocks", &R::accessLocks),
    };
};
