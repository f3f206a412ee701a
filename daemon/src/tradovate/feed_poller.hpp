#pragma once
// The task that follows one broker session: it polls the broker at its start,
// 60 seconds after each cycle (after the first, a share of that which spreads
// the sessions' cycles) and sooner on broker traffic (never sooner than 1
// second after a cycle), writes the figures into the session's feed entry,
// runs the rule checks and then publishes a new OAuth connection after every
// good cycle. It ends by itself once its entry is gone or belongs to a newer
// feed start; while it waits between cycles only an event wakes it.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "state/session_records.hpp"

namespace vb {

asio::awaitable<void> feed_poller_task(DaemonContext context, std::string session_key, Auth auth,
                                       std::uint64_t generation);

}  // namespace vb
