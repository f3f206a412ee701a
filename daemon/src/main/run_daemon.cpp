#include "main/run_daemon.hpp"

#include <csignal>
#include <cstdio>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <fmt/core.h>

#include "ipc/pipe_name.hpp"

namespace vb {

void run_console() {
    asio::io_context runtime;
    asio::signal_set stop_signals(runtime, SIGINT, SIGTERM);
    fmt::print("[daemon] console mode — IPC on {}. Ctrl+C to stop.\n", ipc::pipe_name);
    std::fflush(stdout);
    stop_signals.async_wait([&](const asio::error_code&, int) {
        fmt::print("[daemon] shutting down.\n");
        std::fflush(stdout);
        runtime.stop();
    });
    runtime.run();
}

}  // namespace vb
