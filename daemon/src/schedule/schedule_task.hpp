#pragma once
// The service's clock-driven enforcement: every 15 seconds the rule set's
// blocked time windows and the running cooldowns become schedule locks on
// the broker groups, once each newly locked group is confirmed flat at the
// broker. The task also reports large jumps of the wall clock.

#include <chrono>
#include <map>
#include <string>

#include <asio/awaitable.hpp>

#include "service/daemon_context.hpp"

namespace vb {

// Runs until aborted; the first cycle runs at once.
asio::awaitable<void> schedule_reconcile_task(DaemonContext context);

// How long a new schedule lock waits for open positions to close; then it
// applies whatever the broker shows.
inline constexpr std::chrono::seconds flat_wait_limit{60};

// When each group's new schedule lock was first held back for open positions.
using FlatWaits = std::map<std::string, std::chrono::steady_clock::time_point>;

// One cycle without the clock check: decides, gates on flat positions (for
// at most `flat_wait_limit` per group) and applies the schedule locks.
asio::awaitable<void> run_schedule_cycle(const DaemonContext& context, FlatWaits& waits);

}  // namespace vb
