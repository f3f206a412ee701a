#include "ipc/pipe_server.hpp"

#include <array>
#include <cstdio>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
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

asio::awaitable<void> serve_pipe_connection(Socket socket, DaemonContext context) {
    for (;;) {
        asio::error_code error;
        ipc::LengthPrefix prefix{};
        co_await asio::async_read(socket, asio::buffer(prefix), asio::redirect_error(asio::use_awaitable, error));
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
        co_await asio::async_read(socket, asio::buffer(body), asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            fmt::print(stderr, "[ipc] read error: {}\n", error.message());
            co_return;
        }
        const std::string reply = write_app_response(co_await dispatch_app_request(context, text::lossy_utf8(body)));
        const ipc::LengthPrefix reply_prefix = ipc::encode_length(static_cast<std::uint32_t>(reply.size()));
        const std::array<asio::const_buffer, 2> frame{asio::buffer(reply_prefix), asio::buffer(reply)};
        co_await asio::async_write(socket, frame, asio::redirect_error(asio::use_awaitable, error));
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
        Socket client(asio::make_strand(executor));
        co_await acceptor.async_accept(client, asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted) co_return;
        if (error) {
            fmt::print(stderr, "[ipc] connect error: {}\n", error.message());
            continue;
        }
        asio::co_spawn(client.get_executor(), serve_pipe_connection(std::move(client), context), asio::detached);
    }
}

}  // namespace vb
