#pragma once
// The one start-up sequence that the console run and the service run share:
// the loads in their order, the shared context, the tasks in their order and
// the resume of the stored broker sessions.

#include <expected>
#include <optional>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "pal/data_dir.hpp"
#include "runtime/task.hpp"

namespace vb {

enum class RunMode { console, service };

// Loads the stores (rules, state, cooldowns, statistics), starts the
// blocked-attempt detector once per process, builds the context and opens
// the event log. Never fails, and waits no more than a moment for a file
// another process holds: each store falls back to its copy or its defaults.
DaemonContext load_daemon_context(asio::any_io_executor executor);

// The upkeep that no lock waits for, off the start-up path: the event log's
// prune, queued on the blocking pool once the run has started.
void start_upkeep();

// The tasks a run keeps handles of, to abort them when it stops.
struct RunningTasks {
    std::optional<TaskHandle> pipe_server;
    std::optional<TaskHandle> schedule;
};

// Spawns the long-lived tasks in their fixed order; the service run adds the
// tamper repair last.
RunningTasks spawn_tasks(asio::any_io_executor executor, const DaemonContext& context, RunMode mode);

}  // namespace vb
