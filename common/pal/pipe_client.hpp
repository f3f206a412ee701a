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

    NativeHandle native_handle() const { return handle_; }

private:
    NativeHandle handle_;
};

// One attempt to open the pipe; no waiting.
std::expected<PipeConnection, PipeOpenError> open_pipe();

// The refusal of a server that is not the service.
inline constexpr std::string_view not_the_service = "the pipe's server is not the Velbrook service";

// Whether the connection's server is the service; else the error is
// not_the_service. On Windows anyone may serve a pipe name while the service
// does not hold it, so the server's process must be the one the service
// manager runs the service in or, while the service does not run under the
// manager (a console run), one with the rights of LocalSystem or of an
// elevated administrator; what cannot be read is refused. On Linux the
// socket lies in the data folder, where only the service's account may make
// one, so its server is the service.
std::expected<void, std::string> check_pipe_server(const PipeConnection& connection);

// Opens the pipe, trying again every `retry_interval` while every instance is
// busy, until the deadline; any other failure ends at once. The error is the
// last attempt's.
std::expected<PipeConnection, PipeOpenError> open_pipe_when_free(PipeConnection::Deadline deadline,
                                                                 std::chrono::milliseconds retry_interval);

}  // namespace pal
