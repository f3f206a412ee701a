#include "runtime/change_signal.hpp"

#include <algorithm>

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
    const Seen watched[] = {{*this, seen}};
    co_return co_await wait_any_change_until(watched, deadline);
}

bool ChangeSignal::changed_or_watched(std::uint64_t seen, const Waiter& timer) {
    std::lock_guard lock(mutex_);
    if (counter_ != seen) return true;
    // Waits that ended at their deadline leave their entries behind.
    std::erase_if(waiters_, [](const auto& waiter) { return waiter.expired(); });
    // A wait woken by another signal comes back still on this one's list.
    const bool listed = std::any_of(waiters_.begin(), waiters_.end(), [&](const auto& waiter) { return waiter.lock() == timer; });
    if (!listed) waiters_.push_back(timer);
    return false;
}

bool ChangeSignal::changed_from(std::uint64_t seen) const {
    std::lock_guard lock(mutex_);
    return counter_ != seen;
}

asio::awaitable<bool> ChangeSignal::wait_any_change_until(std::span<const Seen> watched,
                                                          asio::steady_timer::time_point deadline) {
    // The waiter's own timer runs to the deadline; a change cancels it. No
    // other operation is raced against it, so a quiet wait costs one timer.
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, deadline);
    while (true) {
        for (const Seen& seen : watched) {
            if (seen.signal.changed_or_watched(seen.value, timer)) co_return true;
        }
        asio::error_code cancelled;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
        if (!cancelled) {
            co_return std::any_of(watched.begin(), watched.end(),
                                  [](const Seen& seen) { return seen.signal.changed_from(seen.value); });
        }
    }
}

}  // namespace vb
