#pragma once
// The network watch: twice a second it looks for traffic between other
// programs and the broker's API and raises the change signal that wakes the
// feed pollers.

#include <memory>

#include <asio/awaitable.hpp>

#include "state/netwatch_shared.hpp"

namespace vb {

// Runs until aborted; re-resolves the API hosts about every 30 s.
asio::awaitable<void> netwatch_task(std::shared_ptr<NetwatchShared> shared);

}  // namespace vb
