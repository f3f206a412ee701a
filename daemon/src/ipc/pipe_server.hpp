#pragma once
// The service's pipe `\\.\pipe\velbrook`: the accept loop and one task per
// connected client, which reads request frames one after another, hands each
// body to the dispatcher and writes the reply frame.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Makes the capability token (once per process), takes the pipe (waiting,
// with a bounded back-off, while another process holds its name) and accepts
// clients until the task is aborted. Connections already running finish
// their clients.
asio::awaitable<void> pipe_server_task(DaemonContext context);

}  // namespace vb
