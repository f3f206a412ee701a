#include "ipc/pipe_acceptor.hpp"

#include <optional>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "pal/pipe_server.hpp"

namespace vb {

struct PipeAcceptor::State {
    asio::any_io_executor executor;
    std::optional<asio::local::stream_protocol::acceptor> acceptor;
};

void assign_pipe_client(PipeStream& stream, pal::NativeHandle client, asio::error_code& error) {
    stream.assign(asio::local::stream_protocol(), client, error);
    // A synchronous write then hands back "would block" instead of waiting.
    if (!error) stream.non_blocking(true, error);
}

std::size_t write_without_waiting(PipeStream& stream, const std::array<asio::const_buffer, 2>& parts,
                                  asio::error_code& error) {
    const std::size_t written = stream.write_some(parts, error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        error.clear();
        return 0;
    }
    return written;
}

bool pipe_client_gone(const asio::error_code& error) {
    return error == asio::error::eof || error == asio::error::broken_pipe || error == asio::error::connection_reset;
}

PipeAcceptor::PipeAcceptor(asio::any_io_executor executor) : state_(std::make_unique<State>(State{executor, {}})) {}

PipeAcceptor::~PipeAcceptor() = default;

std::error_code PipeAcceptor::listen() {
    auto listener = pal::open_pipe_listener();
    if (!listener) return listener.error();
    state_->acceptor.emplace(state_->executor, asio::local::stream_protocol(), *listener);
    return {};
}

asio::awaitable<std::expected<pal::NativeHandle, AcceptFailure>> PipeAcceptor::accept() {
    auto& acceptor = *state_->acceptor;
    for (;;) {
        auto client = pal::accept_pipe_client(acceptor.native_handle());
        if (client) co_return *client;
        if (client.error() == std::errc::interrupted || client.error() == std::errc::connection_aborted) continue;
        if (client.error() != std::errc::resource_unavailable_try_again) {
            co_return std::unexpected(AcceptFailure{AcceptFailure::Kind::connect_failed, client.error()});
        }
        asio::error_code error;
        co_await acceptor.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted) co_return std::unexpected(AcceptFailure{AcceptFailure::Kind::aborted, error});
    }
}

}  // namespace vb
