#pragma once
// Pending breaches: a breach found while positions were open waits for the
// group to be flat, and takes hold as a breach lock as soon as no stored
// session of the group shows open exposure, whether the session went flat,
// was disconnected or removed, or can no longer be read. Never fails: every
// failure is written to standard error.

#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Turns the group's pending breach into a breach lock and relays it to the
// cloud.
asio::awaitable<void> promote_pending(const DaemonContext& context, const std::string& group);

// Promotes every pending breach that no session holds back any more.
asio::awaitable<void> settle_pending_breaches(const DaemonContext& context);

}  // namespace vb
