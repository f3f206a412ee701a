#pragma once
// The service end of the pipe `\\.\pipe\velbrook`. On Linux a Unix stream
// socket at `<data_dir()>/velbrook.sock` (pal::pipe_socket_path), open to
// every local user (mode 0666), stands in for the pipe and its access rules.
// On Windows it is the named pipe itself, one instance per client.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "pal/native_handle.hpp"

namespace pal {

#ifdef _WIN32
// The pipe's access list: full access for LocalSystem; interactive users may
// read and write data but not create instances of their own (the generic
// write right would let them); nobody else has any. Built once and used for
// every instance.
class PipeSecurity {
public:
    static std::expected<PipeSecurity, std::error_code> build();

    // The descriptor as the system takes it (a PSECURITY_DESCRIPTOR).
    void* descriptor() const { return descriptor_.get(); }

private:
    struct Free {
        void operator()(void* descriptor) const;
    };
    explicit PipeSecurity(void* descriptor) : descriptor_(descriptor) {}
    std::unique_ptr<void, Free> descriptor_;
};

enum class PipeInstance {
    // The one that makes the pipe: it fails with std::errc::address_in_use
    // when another process holds the name, so no one is served beside it.
    first,
    // One more of a pipe this process already holds.
    further,
};

// A new unconnected instance of the pipe at pal::pipe_path(), for overlapped
// use, with the given access list or, without one, the system's default
// security.
std::expected<NativeHandle, std::error_code> create_pipe_instance(const PipeSecurity* security, PipeInstance kind);
#else
// A listening socket ready to accept clients, as a non-blocking native
// handle the caller owns. A socket file left by an earlier run is
// replaced.
std::expected<NativeHandle, std::error_code> open_pipe_listener();

// One waiting client, as a non-blocking handle that no child process
// inherits. With no client waiting the error is
// std::errc::resource_unavailable_try_again.
std::expected<NativeHandle, std::error_code> accept_pipe_client(NativeHandle listener);
#endif

// Closes a client that will not be served.
void close_pipe_client(NativeHandle client);

// The id of the process at the other end of a connected client, as the
// system tells it; none when it cannot be read.
std::optional<std::uint32_t> pipe_client_process(NativeHandle client);

// Whether the process at the other end of a connected client runs the
// executable at `program` (a full path), as the system tells it: its image
// path on Windows, compared without regard to case; on Linux its
// `/proc/<id>/exe`, which names the file it started from, links resolved.
// False when it cannot be read.
bool pipe_client_runs(NativeHandle client, const std::filesystem::path& program);

// Whether the process at the other end of a connected client is the signed-in
// desktop user's, as the system tells it. On Windows: its session
// (GetNamedPipeClientSessionId) is the active console session, and its
// token's user is that session's user. On Linux: its user (SO_PEERCRED) is
// the one the login manager records as active on the first seat
// (`ACTIVE_UID` in `/run/systemd/seats/seat0`; the test override
// VELBROOK_DESKTOP_SEAT_FILE names another record). False when any of it
// cannot be read.
bool pipe_client_is_desktop_user(NativeHandle client);

// How many descriptors the process may have open (the soft limit).
std::size_t descriptor_limit();

// Raises the soft descriptor limit to the hard one.
void raise_descriptor_limit();

}  // namespace pal
