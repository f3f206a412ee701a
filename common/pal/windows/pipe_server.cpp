#include "../pipe_server.hpp"

#include <cstdint>

namespace pal {

// The named-pipe server with its access list is not built for Windows yet:
// the service runs without its pipe and says so in its log.
std::expected<NativeHandle, std::error_code> open_pipe_listener() {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

std::expected<NativeHandle, std::error_code> accept_pipe_client(NativeHandle) {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

void close_pipe_client(NativeHandle) {}

// Windows sets no per-process limit on open handles that a server could reach.
std::size_t descriptor_limit() { return SIZE_MAX; }

void raise_descriptor_limit() {}

}  // namespace pal
