#include "runtime/change_signal.hpp"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vb {

void ChangeSignal::raise() {
    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
    {
        std::lock_guard lock(mutex_);
        ++counter_;
        waiters.swap(waiters_);
    }
    // A timer may only be touched on its own executor.
    for (auto& weak : waiters) {
        if (auto timer = weak.lock()) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    }
}

std::uint64_t ChangeSignal::current() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

asio::awaitable<void> ChangeSignal::wait_change(std::uint64_t seen) {
    co_await wait_change_until(seen, asio::steady_timer::time_point::max());
}

asio::awaitable<bool> ChangeSignal::wait_change_until(std::uint64_t seen, asio::steady_timer::time_point deadline) {
    // The waiter's own timer runs to the deadline; a change cancels it. No
    // other operation is raced against it, so a quiet wait costs one timer.
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, deadline);
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (counter_ != seen) co_return true;
            // Waits that ended at their deadline leave their entries behind.
            std::erase_if(waiters_, [](const auto& waiter) { return waiter.expired(); });
            waiters_.push_back(timer);
        }
        asio::error_code cancelled;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
        if (!cancelled) {
            std::lock_guard lock(mutex_);
            co_return counter_ != seen;
        }
    }
}

}  // namespace vb
