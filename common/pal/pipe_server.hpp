#pragma once
// The service end of the pipe `\\.\pipe\velbrook`. On Linux a Unix stream
// socket at `<data_dir()>/velbrook.sock` (pal::pipe_socket_path), open to
// every local user (mode 0666), stands in for the pipe and its access rules.

#include <cstddef>
#include <expected>
#include <system_error>

#include "pal/native_handle.hpp"

namespace pal {

// A listening socket ready to accept clients, as a non-blocking native
// handle the caller owns. A socket file left by an earlier run is
// replaced.
std::expected<NativeHandle, std::error_code> open_pipe_listener();

// One waiting client, as a non-blocking handle that no child process
// inherits. With no client waiting the error is
// std::errc::resource_unavailable_try_again.
std::expected<NativeHandle, std::error_code> accept_pipe_client(NativeHandle listener);

// Closes a client that will not be served.
void close_pipe_client(NativeHandle client);

// How many descriptors the process may have open (the soft limit).
std::size_t descriptor_limit();

// Raises the soft descriptor limit to the hard one.
void raise_descriptor_limit();

}  // namespace pal
