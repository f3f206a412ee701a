#pragma once
// A "lock" event of the cloud's event stream: the lock document fetched at
// once and applied along the poll's path, so that a lock or unlock made
// elsewhere takes hold here within seconds. No journal upload, no heartbeat;
// positions not confirmed flat end the event; a relay the document does not
// show yet is sent again right here. Failures are logged, never reported.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> apply_cloud_lock_event(DaemonContext context);

}  // namespace vb
