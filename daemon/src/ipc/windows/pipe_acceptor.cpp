#include "ipc/pipe_acceptor.hpp"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <utility>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/object_handle.hpp>
#include <fmt/core.h>

#include "ipc/retry_backoff.hpp"
#include "pal/pipe_server.hpp"
#include "pal/windows/win_error.hpp"

namespace vb {
namespace {

std::optional<pal::PipeSecurity> pipe_security() {
    auto security = pal::PipeSecurity::build();
    if (security) return std::move(*security);
    fmt::print(stderr, "[ipc] failed to build pipe security descriptor; using default ACL\n");
    return std::nullopt;
}

}  // namespace

struct PipeAcceptor::State {
    State(asio::any_io_executor executor)
        : security(pipe_security()), connected(executor, ::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~State() {
        if (instance != pal::no_native_handle) pal::close_pipe_client(instance);
    }

    std::expected<pal::NativeHandle, std::error_code> create_instance(pal::PipeInstance kind) const {
        return pal::create_pipe_instance(security ? &*security : nullptr, kind);
    }

    std::optional<pal::PipeSecurity> security;
    // The instance waiting for its client; none once accepting has ended.
    pal::NativeHandle instance = pal::no_native_handle;
    // Signalled when a client connects to `instance`.
    asio::windows::object_handle connected;
};

void assign_pipe_client(PipeStream& stream, pal::NativeHandle client, asio::error_code& error) {
    stream.assign(reinterpret_cast<HANDLE>(client), error);
}

std::size_t write_without_waiting(PipeStream&, const std::array<asio::const_buffer, 2>&, asio::error_code& error) {
    error.clear();
    return 0;
}

bool pipe_client_gone(const asio::error_code& error) {
    return error == asio::error::eof || error == asio::error::broken_pipe ||
           error == asio::error_code(ERROR_PIPE_NOT_CONNECTED, asio::system_category());
}

PipeAcceptor::PipeAcceptor(asio::any_io_executor executor) : state_(std::make_unique<State>(executor)) {}

PipeAcceptor::~PipeAcceptor() = default;

std::error_code PipeAcceptor::listen() {
    if (state_->connected.native_handle() == nullptr) return pal::windows::last_error();
    auto instance = state_->create_instance(pal::PipeInstance::first);
    if (!instance) return instance.error();
    state_->instance = *instance;
    return {};
}

asio::awaitable<std::expected<pal::NativeHandle, AcceptFailure>> PipeAcceptor::accept() {
    State& state = *state_;
    const HANDLE instance = reinterpret_cast<HANDLE>(state.instance);
    OVERLAPPED overlapped{};
    overlapped.hEvent = state.connected.native_handle();
    DWORD failure = 0;
    if (!::ConnectNamedPipe(instance, &overlapped)) failure = ::GetLastError();
    if (failure == ERROR_IO_PENDING) {
        // The wait on the event knows no cancellation of its own: an abort of
        // the server task cancels it here.
        auto slot = (co_await asio::this_coro::cancellation_state).slot();
        if (slot.is_connected()) {
            slot.assign([&connected = state.connected](asio::cancellation_type) {
                asio::error_code ignored;
                connected.cancel(ignored);
            });
        }
        asio::error_code waited;
        co_await state.connected.async_wait(asio::redirect_error(asio::use_awaitable, waited));
        if (slot.is_connected()) slot.clear();
        DWORD ignored = 0;
        if (waited == asio::error::operation_aborted) {
            ::CancelIoEx(instance, &overlapped);
            ::GetOverlappedResult(instance, &overlapped, &ignored, TRUE);
            co_return std::unexpected(AcceptFailure{AcceptFailure::Kind::aborted, waited});
        }
        failure = ::GetOverlappedResult(instance, &overlapped, &ignored, TRUE) ? 0 : ::GetLastError();
    }
    // A client that connected between the instance's creation and the wait.
    if (failure == ERROR_PIPE_CONNECTED) failure = 0;

    // Whatever happened, a fresh instance must wait for the next client
    // before this one is dropped or served. Until one can be made this one
    // stays open: were the pipe left without instances, another process
    // could take its name.
    auto next = state.create_instance(pal::PipeInstance::further);
    if (!next) {
        fmt::print(stderr, "[ipc] failed to create pipe instance: {}\n", next.error().message());
        RetryBackoff backoff(co_await asio::this_coro::executor);
        while (!next) {
            if (!co_await backoff.wait()) {
                co_return std::unexpected(
                    AcceptFailure{AcceptFailure::Kind::aborted, asio::error::operation_aborted});
            }
            next = state.create_instance(pal::PipeInstance::further);
        }
    }
    const pal::NativeHandle taken = std::exchange(state.instance, *next);
    if (failure != 0) {
        pal::close_pipe_client(taken);
        co_return std::unexpected(AcceptFailure{AcceptFailure::Kind::connect_failed, pal::windows::error_from(failure)});
    }
    co_return taken;
}

}  // namespace vb
