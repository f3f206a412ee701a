#pragma once
// What the service's cloud calls need of the signed-in account, copied out of
// the context so that no lock is held while a request is under way.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "service/daemon_context.hpp"

namespace vb {

struct CloudContext {
    std::string api_base_url;  // without a trailing "/"
    std::string access_token;
    std::string user_id;
};

// None while signed out.
asio::awaitable<std::optional<CloudContext>> cloud_context(const DaemonContext& context);

// Forgets a broker session on this device: its feed entry (which ends its
// poller), its stored session and its cached accounts. Reports no failure.
asio::awaitable<void> drop_local_connection(const DaemonContext& context, const std::string& session_key);

}  // namespace vb
