#pragma once
// The relay of a lock raised on this device to the cloud lock document. The
// code that raises a lock records the relay as owed in the enforcement state,
// releases the state and calls `relay_local_lock`. The relay stays owed, and
// is sent again every poll cycle, until a fetched document shows it or its
// release time passes. Log lines carry "[cloud_lock]".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "clock/trading_clock.hpp"
#include "cloud/cloud_client.hpp"
#include "context/daemon_context.hpp"
#include "layers/cloud_locks.hpp"
#include "state/cloud_lock.hpp"

namespace vb {

// An owed relay that a fetched document does not show yet.
struct RelayToResend {
    std::string reason;
    std::optional<std::string> group;
    std::int64_t duration_minutes = 1;
    std::int64_t observed_version = 0;
    bool operator==(const RelayToResend&) const = default;
};

// The time left until `until`, rounded up to whole minutes; at least 1.
std::int64_t relay_duration_minutes(UnixSeconds until, UnixSeconds now);

// Whether the document carries the relayed lock: for a group relay a locked
// entry of the same group family, rule and at least the same release time;
// for an account-wide relay this device's own locked document, lasting at
// least as long.
bool relay_shown(const CloudLock& document, bool own_document, const PendingRelay& relay);

// POST <base>/lock with the relay body. Blocks: run it with `run_blocking`.
std::expected<void, std::string> post_lock_relay(CloudClient& client, std::string_view base, std::string_view jwt,
                                                 std::string_view reason, std::string_view source_device,
                                                 std::int64_t duration_minutes, const std::optional<std::string>& group,
                                                 std::int64_t observed_version);

// Sends the owed relay now. True: relayed; false: signed out or nothing owed;
// an error text: the relay stays owed for the poll's retries.
asio::awaitable<std::expected<bool, std::string>> relay_local_lock(const DaemonContext& context);

// After a successful fetch: clears the owed relay that `document` shows, or
// hands back the owed relay to send again. Holds the state slot throughout
// and makes no network call.
asio::awaitable<std::optional<RelayToResend>> acknowledge_lock_relay(const DaemonContext& context,
                                                                      const CloudLock& document, bool own_document,
                                                                      UnixSeconds now, const Owner& user_id);

// One more POST of an owed relay; a failure is logged.
asio::awaitable<void> relay_retry_task(std::string base, std::string jwt, RelayToResend relay, std::string source_device);

}  // namespace vb
