#pragma once
// The service end of the pipe `\\.\pipe\velbrook`. On Linux a Unix stream
// socket at `<data_dir()>/velbrook.sock` (pal::pipe_socket_path), open to
// every local user (mode 0666), stands in for the pipe and its access rules.

#include <expected>
#include <system_error>

namespace pal {

// A listening socket ready to accept clients, as a native descriptor the
// caller owns. A socket file left by an earlier run is replaced.
std::expected<int, std::error_code> open_pipe_listener();

}  // namespace pal
