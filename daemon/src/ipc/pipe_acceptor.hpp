#pragma once
// Where the pipe server's clients come from: a listening Unix socket on Linux,
// named-pipe instances on Windows. The server's logic (limits, event loops,
// framing) is the same on both; only accepting and the stream type differ.

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>

#include "pal/native_handle.hpp"

#ifdef _WIN32
#include <asio/windows/stream_handle.hpp>
#else
#include <asio/local/stream_protocol.hpp>
#endif

namespace vb {

#ifdef _WIN32
using PipeStream = asio::windows::stream_handle;
#else
using PipeStream = asio::local::stream_protocol::socket;
#endif

// Makes `stream` own the connected client `client`.
void assign_pipe_client(PipeStream& stream, pal::NativeHandle client, asio::error_code& error);

// Writes what the stream takes at once, without waiting: the bytes written,
// 0 when it would have to wait. On Windows, where every write of a pipe
// instance is overlapped, always 0: the caller writes it all asynchronously.
std::size_t write_without_waiting(PipeStream& stream, const std::array<asio::const_buffer, 2>& parts,
                                  asio::error_code& error);

// The client closed its end or the pipe broke: the normal end of a connection.
bool pipe_client_gone(const asio::error_code& error);

struct AcceptFailure {
    enum class Kind {
        aborted,          // the server task was aborted
        connect_failed,   // this client was lost; accepting goes on
    };
    Kind kind;
    std::error_code code;
};

class PipeAcceptor {
public:
    // On Windows builds the pipe's access list first; a list that cannot be
    // built is logged and the instances get the system's default security.
    explicit PipeAcceptor(asio::any_io_executor executor);
    ~PipeAcceptor();
    PipeAcceptor(const PipeAcceptor&) = delete;
    PipeAcceptor& operator=(const PipeAcceptor&) = delete;

    // Starts listening: the socket, or the first pipe instance. The error is
    // std::errc::address_in_use while another process holds the pipe's name.
    std::error_code listen();

    // The next connected client, which the caller then owns. On Windows the
    // next instance exists before a client is handed out; while it cannot be
    // made the acceptor says so, keeps the connected instance (so the name
    // stays this process's) and tries again after each back-off step.
    asio::awaitable<std::expected<pal::NativeHandle, AcceptFailure>> accept();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vb
