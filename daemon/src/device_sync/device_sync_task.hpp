#pragma once
// The cloud sync's slow loop, for the life of the service: the removals the
// user still owes the connection record, the pending rule-set push, the
// record's connections and the cloud's rule set, then a pause of 300 seconds
// from the end of a pass. Signed out, a pass sends nothing.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> device_sync_task(DaemonContext context);

}  // namespace vb
