#include "service/console_run.hpp"

#include <csignal>
#include <cstdio>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_future.hpp>
#include <fmt/core.h>

#include "ipc/pipe_name.hpp"
#include "pal/console_events.hpp"
#include "pal/data_dir.hpp"
#include "runtime/runtime.hpp"
#include "service/data_dir_claim.hpp"
#include "service/startup.hpp"
#include "tradovate/broker_feed.hpp"

namespace vb {

int run_console(Runtime& runtime) {
    // Claimed before start-up, so a Ctrl+C during it is not lost.
    asio::signal_set interrupts(runtime.io(), SIGINT, SIGTERM);
    // When this fails, Ctrl+C still arrives; nothing to report.
    (void)pal::forward_console_events_to_interrupt();

    if (auto claimed = claim_data_dir(pal::data_dir()); !claimed) {
        fmt::print(stderr, "{}\n", claimed.error());
        return 1;
    }
    DaemonContext context = load_daemon_context(runtime.executor());
    RunningTasks tasks = spawn_tasks(runtime.executor(), context, RunMode::console);
    asio::co_spawn(runtime.executor(), resume_broker_session(context), asio::use_future).get();

    fmt::print("[daemon] console mode — IPC on {}. Ctrl+C to stop.\n", ipc::pipe_name);
    std::fflush(stdout);
    start_upkeep();
    std::promise<void> interrupted;
    interrupts.async_wait([&](const asio::error_code&, int) { interrupted.set_value(); });
    interrupted.get_future().wait();

    fmt::print("[daemon] shutting down.\n");
    std::fflush(stdout);
    if (tasks.pipe_server) tasks.pipe_server->abort();
    return 0;
}

}  // namespace vb
