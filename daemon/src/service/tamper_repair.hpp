#pragma once
// In the service run: every 30 seconds, puts back any block layer that a lock
// needs and that was removed by hand, and looks whether `state.json` still
// holds what the service last wrote (the status goes by that record).

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> tamper_repair_task(DaemonContext context);

}  // namespace vb
