#pragma once
// The cloud's server-sent event stream: while a user is signed in, one stream
// stays open and each event is a trigger to fetch the changed record again
// (the lock document, the rule set or the connection record). Before every
// connection the three are caught up; a failed connection is retried after a
// delay that starts at 3 seconds and doubles up to 60, and that only a stream
// the cloud ends cleanly sets back. Runs until the service stops.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> events_task(DaemonContext context);

}  // namespace vb
