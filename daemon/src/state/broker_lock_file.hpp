#pragma once
// "broker_lock_{key}.json": the broker-side lock of one session's accounts.
// The file is the record's home; every operation reads it anew. What the
// reads and writes found is also kept in memory for the status, which reads
// no file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace vb {

// A position limit to put back at the broker when the lock ends.
struct Prior {
    std::int64_t limit_id = 0;
    std::int64_t long_limit = 0;
    std::int64_t short_limit = 0;

    bool operator==(const Prior&) const = default;
};

// The defaults stand for a session without a valid file.
struct BrokerLockState {
    bool locked = false;
    bool all_capped = true;
    bool flatten_verified = true;
    std::map<std::string, Prior> prior_limits;  // broker account id to its saved limit

    bool operator==(const BrokerLockState&) const = default;
};

// The key with every character but an ASCII letter or digit turned into one
// "_", joined to the data directory.
std::filesystem::path broker_lock_path(std::string_view key);

// The stored record, or the default state for a missing or invalid file.
BrokerLockState load_broker_lock(std::string_view key);
// Replaces the file whole; a failure is logged, not returned.
void save_broker_lock(const BrokerLockState& state, std::string_view key);

bool broker_lock_engaged(std::string_view key);
void set_flatten_verified(std::string_view key, bool verified);
bool flatten_verified(std::string_view key);
bool broker_lock_capped(std::string_view key);

// The records of the data folder `dir`'s session keys as their last read or
// write left them (the default state for a missing or invalid file), by
// session key; a key is absent until its file is first read or written. Null
// while none of `dir`'s records is known. Memory only.
using KnownBrokerLocks = std::map<std::string, BrokerLockState, std::less<>>;
std::shared_ptr<const KnownBrokerLocks> known_broker_locks(const std::filesystem::path& dir);
// Counts the changes of what known_broker_locks() gives; read before it.
std::uint64_t known_broker_locks_version();

}  // namespace vb

template <>
struct json::Record<vb::Prior> {
    static constexpr std::string_view name = "Prior";
    static constexpr auto members = std::tuple{
        json::required("limit_id", &vb::Prior::limit_id),
        json::required("long", &vb::Prior::long_limit),
        json::required("short", &vb::Prior::short_limit),
    };
};

template <>
struct json::Record<vb::BrokerLockState> {
    using R = vb::BrokerLockState;
    static constexpr std::string_view name = "BrokerLockState";
    static constexpr auto members = std::tuple{
        json::required("locked", &R::locked),
        json::optional("all_capped", &R::all_capped),
        json::optional("flatten_verified", &R::flatten_verified),
        json::required("prior_limits", &R::prior_limits),
    };
};
