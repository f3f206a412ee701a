#pragma once
// Long-lived tasks: each runs on its own strand so that aborting it (a
// cancellation delivered on that strand) never races its own steps.

#include <memory>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace vb {

class TaskHandle {
public:
    TaskHandle(asio::strand<asio::any_io_executor> strand, std::shared_ptr<asio::cancellation_signal> signal)
        : strand_(std::move(strand)), signal_(std::move(signal)) {}

    // Cancels the task at its next suspension point.
    void abort() const {
        asio::post(strand_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
    }

private:
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<asio::cancellation_signal> signal_;
};

// Starts `make_task()` (a callable returning asio::awaitable<void>) on a new
// strand of `executor`. The handle may be dropped: the task then runs until
// it ends or the runtime stops.
template <class MakeTask>
TaskHandle spawn_task(asio::any_io_executor executor, MakeTask make_task) {
    auto strand = asio::make_strand(std::move(executor));
    auto signal = std::make_shared<asio::cancellation_signal>();
    asio::co_spawn(strand, std::move(make_task),
                   asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
    return TaskHandle(strand, signal);
}

}  // namespace vb
