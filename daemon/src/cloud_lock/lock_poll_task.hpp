#pragma once
// The cloud lock poll: while someone is signed in, every cycle (30 seconds)
// uploads the trade journal when it changed, fetches and applies the cloud
// lock document, sends owed relays again and reports this device's
// enforcement in a heartbeat. Besides, every cycle fetches and applies the
// lock document of each other account the cloud accepted here, signed in or
// not, and the accepted accounts are stored whenever they change. Every
// sign-in also calls a cycle at once, for its own account, which polls and
// beats whatever is due (calls at least a second apart, those in between
// collapsed into one). Runs for the life of the process.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> cloud_lock_task(DaemonContext context);

}  // namespace vb
