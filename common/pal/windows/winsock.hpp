#pragma once
// Windows Sockets, started once for the process before the first socket.

#include <winsock2.h>

#include <system_error>

namespace pal::windows {

// False when the system's sockets cannot be started.
bool start_winsock();

// The last Windows Sockets error as an error code.
std::error_code last_socket_error();

}  // namespace pal::windows
