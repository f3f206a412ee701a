#pragma once
// While `rules.db` could not be read (another process holds it), tries it
// again every few seconds until it is reached, then ends: the rule set in
// force is written into it, or, when the service knew none, its row is read
// and put in force.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> rules_store_retry_task(DaemonContext context);

}  // namespace vb
