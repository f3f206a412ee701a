#pragma once
// Forgetting a broker session on this device when the cloud refuses it.

#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Forgets a broker session on this device: its feed entry (which ends its
// poller), its stored session and its cached accounts. Reports no failure.
asio::awaitable<void> drop_local_connection(const DaemonContext& context, const std::string& session_key);

}  // namespace vb
