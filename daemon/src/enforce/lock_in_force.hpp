#pragma once
// The service's own answer to "is a lock in force on this machine": the one
// predicate over its state and cooldown slots, each held only for a copy.

#include <chrono>
#include <optional>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Whether any lock is in force on this machine now, a pending breach included.
asio::awaitable<bool> lock_held(const DaemonContext& context);

// As lock_held, but none when the two slots were not both had within `bound`.
asio::awaitable<std::optional<bool>> lock_held_within(const DaemonContext& context,
                                                      std::chrono::steady_clock::duration bound);

}  // namespace vb
