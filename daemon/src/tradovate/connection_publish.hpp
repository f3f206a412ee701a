#pragma once
// Sends a broker connection made on this device to the signed-in cloud
// account (PUT /device-connections), records the generation the cloud gives
// it and marks the session confirmed; a connection the cloud refuses for good
// is removed from this device. Log lines carry "[device_sync]".

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "json/value.hpp"

namespace vb {

struct ConnectionToPublish {
    std::string session_key;  // the connection's login
    std::string broker;
    bool demo = false;
    std::string access_token;  // the session's OAuth token
    bool fresh_connect = false;  // connected by a request now: one retry after a stale generation
    std::uint64_t generation = 0;  // of the poller whose entry is confirmed
    std::optional<std::string> owner_user_id;  // the session's owner, when it has one
};

inline constexpr std::string_view notice_connection_unavailable =
    "Velbrook cannot move this broker account to this login yet. Sign in with the Velbrook login that first "
    "connected it, or contact support.";
inline constexpr std::string_view notice_connection_not_saved =
    "Velbrook could not save this broker connection. No account was added. Please try again or contact support.";

// The request body, keys in ascending byte order.
std::string publish_body(const ConnectionToPublish& connection, std::int64_t base_version);

// Publishes only for the session's own user: a session owned by another
// cloud user is never sent to the signed-in account, and its owner is kept.
asio::awaitable<void> publish_connection(DaemonContext context, ConnectionToPublish connection);

}  // namespace vb
