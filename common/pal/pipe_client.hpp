#pragma once
// The client end of the service's pipe `\\.\pipe\velbrook`. On Linux the pipe
// is a Unix stream socket in the service's data directory; texts keep the
// pipe's name (ipc::pipe_name). On Windows it is the named pipe itself.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "pal/native_handle.hpp"

namespace pal {

#ifdef _WIN32
// The pipe's path: `\\.\pipe\velbrook`, or in test builds the name in
// VELBROOK_TEST_PIPE_NAME when set, so that tests running at once each have
// their own pipe.
std::wstring pipe_path();
#else
// Where the service listens: `<data_dir()>/velbrook.sock`.
std::filesystem::path pipe_socket_path();
#endif

struct PipeOpenError {
    std::error_code code;
    // Every instance is taken for now (Windows errors 231 and 10035); a later
    // attempt may succeed.
    bool busy = false;
};

// One open connection; closed when destroyed. Every transfer ends by the
// deadline it is given, else fails with std::errc::timed_out. A connection
// that the service closed fails reads with std::errc::broken_pipe.
class PipeConnection {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit PipeConnection(NativeHandle handle) : handle_(handle) {}
    PipeConnection(PipeConnection&& other) noexcept : handle_(other.handle_) { other.handle_ = no_native_handle; }
    PipeConnection& operator=(PipeConnection&&) = delete;
    PipeConnection(const PipeConnection&) = delete;
    ~PipeConnection();

    std::expected<void, std::error_code> write_all(std::string_view bytes, Deadline deadline);
    std::expected<void, std::error_code> read_exact(char* into, std::size_t size, Deadline deadline);

private:
    NativeHandle handle_;
};

// One attempt to open the pipe; no waiting.
std::expected<PipeConnection, PipeOpenError> open_pipe();

// Opens the pipe, trying again every `retry_interval` while every instance is
// busy, until the deadline; any other failure ends at once. The error is the
// last attempt's.
std::expected<PipeConnection, PipeOpenError> open_pipe_when_free(PipeConnection::Deadline deadline,
                                                                 std::chrono::milliseconds retry_interval);

}  // namespace pal
