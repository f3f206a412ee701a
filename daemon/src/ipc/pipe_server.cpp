#include "ipc/pipe_server.hpp"

#include <fcntl.h>

#include <cstdio>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "ipc/dispatch.hpp"
#include "ipc/frame.hpp"
#include "ipc/ipc_token.hpp"
#include "ipc/pipe_name.hpp"
#include "text/unicode.hpp"
#include "pal/pipe_server.hpp"

namespace vb {
namespace {

using Socket = asio::local::stream_protocol::socket;

// The client went away: the normal end of a connection.
bool client_gone(const asio::error_code& error) {
    return error == asio::error::eof || error == asio::error::broken_pipe || error == asio::error::connection_reset;
}

// Reads into the whole buffer. Bytes already there are taken at once; the
// task waits on the runtime only when none are (the socket is non-blocking).
asio::awaitable<asio::error_code> read_exactly(Socket& socket, asio::mutable_buffer into) {
    while (into.size() > 0) {
        asio::error_code error;
        into += socket.read_some(into, error);
        if (!error) continue;
        if (error != asio::error::would_block) co_return error;
        co_await socket.async_wait(Socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return error;
    }
    co_return asio::error_code{};
}

// Writes the whole frame, in the same way.
asio::awaitable<asio::error_code> write_frame(Socket& socket, const std::string& body) {
    const ipc::LengthPrefix prefix = ipc::encode_length(static_cast<std::uint32_t>(body.size()));
    for (asio::const_buffer part : {asio::buffer(prefix), asio::buffer(body)}) {
        while (part.size() > 0) {
            asio::error_code error;
            part += socket.write_some(part, error);
            if (!error) continue;
            if (error != asio::error::would_block) co_return error;
            co_await socket.async_wait(Socket::wait_write, asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return error;
        }
    }
    co_return asio::error_code{};
}

asio::awaitable<void> serve_pipe_connection(Socket socket, DaemonContext context) {
    asio::error_code error;
    socket.non_blocking(true, error);
    if (error) co_return;
    for (;;) {
        ipc::LengthPrefix prefix{};
        error = co_await read_exactly(socket, asio::buffer(prefix));
        if (error) {
            if (!client_gone(error) && error != asio::error::operation_aborted) {
                fmt::print(stderr, "[ipc] read error: {}\n", error.message());
            }
            co_return;
        }
        const std::uint32_t length = ipc::decode_length(prefix);
        if (!ipc::frame_length_valid(length)) {
            fmt::print(stderr, "[ipc] read error: invalid frame length: {}\n", length);
            co_return;
        }
        std::string body(length, '\0');
        error = co_await read_exactly(socket, asio::buffer(body));
        if (error) {
            fmt::print(stderr, "[ipc] read error: {}\n", error.message());
            co_return;
        }
        std::string text = text::lossy_utf8(body);
        const AppResponse response = co_await dispatch_app_request(context, std::move(text));
        const std::string reply = write_app_response(response);
        error = co_await write_frame(socket, reply);
        if (error) co_return;
    }
}

}  // namespace

asio::awaitable<void> pipe_server_task(DaemonContext context) {
    init_ipc_token();
    fmt::print(stderr, "[ipc] listening on {}\n", ipc::pipe_name);
    const auto executor = co_await asio::this_coro::executor;
    auto listener = pal::open_pipe_listener();
    if (!listener) {
        fmt::print(stderr, "[ipc] failed to create pipe instance: {}\n", listener.error().message());
        co_return;
    }
    asio::local::stream_protocol::acceptor acceptor(executor, asio::local::stream_protocol(), *listener);
    for (;;) {
        asio::error_code error;
        Socket client(executor);
        co_await acceptor.async_accept(client, asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted) co_return;
        if (error) {
            fmt::print(stderr, "[ipc] connect error: {}\n", error.message());
            continue;
        }
        ::fcntl(client.native_handle(), F_SETFD, FD_CLOEXEC);  // no tool the service starts inherits it
        asio::co_spawn(client.get_executor(), serve_pipe_connection(std::move(client), context), asio::detached);
    }
}

}  // namespace vb
