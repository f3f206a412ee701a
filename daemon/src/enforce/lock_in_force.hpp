#pragma once
// The service's own answer to "is a lock in force on this machine": the one
// predicate over its state and cooldown slots, each held only for a copy.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Whether any lock is in force on this machine now, a pending breach included.
asio::awaitable<bool> lock_held(const DaemonContext& context);

}  // namespace vb
