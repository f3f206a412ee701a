#pragma once
// The service's clock-driven enforcement: every 15 seconds the rule set's
// blocked time windows and the running cooldowns become schedule locks on
// the broker groups, once each newly locked group is confirmed flat at the
// broker. The task also reports large jumps of the wall clock.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Runs until aborted; the first cycle runs at once.
asio::awaitable<void> schedule_reconcile_task(DaemonContext context);

// One cycle without the clock check: decides, gates on flat positions and
// applies the schedule locks. A new lock waits as long as the broker answers
// that a position of its group is open, as a breach does; a session whose
// exposure cannot be read in time never holds it back.
asio::awaitable<void> run_schedule_cycle(const DaemonContext& context);

}  // namespace vb
