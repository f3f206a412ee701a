#pragma once
// Starting the feed of one broker session, at start-up for every stored
// session and later for each new connection.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "state/session_records.hpp"

namespace vb {

// Stores the session, gives it a fresh feed entry with the next feed
// generation, and starts its poller. `fresh_connect`: started by a connect
// request (its publish may retry once), not resumed or adopted.
asio::awaitable<void> start_broker_feed(DaemonContext context, Auth auth, std::optional<std::string> owner,
                                        bool fresh_connect, SessionOrigin origin);

// Brings every stored session back, one feed per session key, from one read
// of the session store.
asio::awaitable<void> resume_broker_session(DaemonContext context);

}  // namespace vb
