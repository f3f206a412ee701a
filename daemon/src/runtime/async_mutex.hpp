#pragma once
// A mutex that a coroutine awaits instead of blocking its thread, so a holder
// may await (a network call, a child process) while other tasks keep running.
// Waiters are served in arrival order; a waiter with a bound leaves the queue
// when it runs out, so that a request which would wait behind a flood
// answers instead of holding its place.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vb {

class AsyncMutex {
public:
    // `executor` resumes a waiter whose own completion names none.
    explicit AsyncMutex(asio::any_io_executor executor) : executor_(std::move(executor)) {}
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Releases the mutex when it goes out of scope.
    class Guard {
    public:
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_) m_->unlock();
        }

    private:
        AsyncMutex* m_;
    };

    // Waits (in arrival order) until the mutex is free.
    asio::awaitable<Guard> lock() {
        if (try_take()) co_return Guard{this};
        // Named, never a temporary of the co_await: g++ 12 destroys those twice.
        const auto waiter = std::make_shared<Waiter>();
        co_await wait(waiter, nullptr);
        co_return Guard{this};
    }

    // The mutex when it is free and nobody waits for it; none otherwise.
    // Never waits.
    std::optional<Guard> try_lock() {
        if (!try_take()) return std::nullopt;
        return Guard{this};
    }

    // As lock(), but gives up once `bound` has passed: none then.
    asio::awaitable<std::optional<Guard>> lock_within(std::chrono::steady_clock::duration bound) {
        if (try_take()) co_return Guard{this};
        const auto waiter = std::make_shared<Waiter>();
        asio::steady_timer limit(co_await asio::this_coro::executor, bound);
        const bool granted = co_await wait(waiter, &limit);
        limit.cancel();
        if (!granted) co_return std::nullopt;
        co_return Guard{this};
    }

private:
    // One waiting coroutine: resumed once, by whichever of the grant and the
    // bound settles it first.
    struct Waiter {
        std::atomic<bool> settled{false};
        std::function<void(bool)> resume;  // set before anything can settle it
    };

    bool try_take() {
        std::lock_guard hold(mutex_);
        if (held_ || !queue_.empty()) return false;
        held_ = true;
        return true;
    }

    // Queues `waiter` (or grants it the mutex at once, when it came free
    // meanwhile); the awaiting coroutine resumes with true when it holds the
    // mutex, false when `limit` (if any) ran out first. The initiation
    // captures only pointers: the caller's frame holds the waiter.
    asio::awaitable<bool> wait(const std::shared_ptr<Waiter>& waiter, asio::steady_timer* limit) {
        return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
            [this, queued = &waiter, limit](auto handler) {
                const std::shared_ptr<Waiter> waiter = *queued;
                auto executor = asio::get_associated_executor(handler, executor_);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                waiter->resume = [executor, shared](bool granted) {
                    asio::post(executor, [shared, granted] { (*shared)(granted); });
                };
                bool at_once = false;
                {
                    std::lock_guard hold(mutex_);
                    if (!held_ && queue_.empty()) {
                        held_ = true;
                        at_once = true;
                    } else {
                        queue_.push_back(waiter);
                    }
                }
                if (at_once && !waiter->settled.exchange(true)) waiter->resume(true);
                if (limit) limit->async_wait([this, waiter](const asio::error_code&) { give_up(waiter); });
            },
            asio::use_awaitable);
    }

    void give_up(const std::shared_ptr<Waiter>& waiter) {
        if (waiter->settled.exchange(true)) return;
        {
            std::lock_guard hold(mutex_);
            std::erase(queue_, waiter);
        }
        waiter->resume(false);
    }

    // Hands the mutex to the next waiter that has not given up, or frees it.
    void unlock() {
        std::shared_ptr<Waiter> next;
        {
            std::lock_guard hold(mutex_);
            while (!queue_.empty() && !next) {
                auto first = std::move(queue_.front());
                queue_.pop_front();
                if (!first->settled.exchange(true)) next = std::move(first);
            }
            if (!next) held_ = false;
        }
        if (next) next->resume(true);
    }

    const asio::any_io_executor executor_;
    std::mutex mutex_;
    bool held_ = false;
    std::deque<std::shared_ptr<Waiter>> queue_;
};

// A record shared between tasks, behind its own async mutex. Tasks hold a
// std::shared_ptr<Shared<T>>; `value` may be touched only while locked.
template <class T>
struct Shared {
    Shared(asio::any_io_executor executor, T initial) : mutex(std::move(executor)), value(std::move(initial)) {}

    AsyncMutex mutex;
    T value;
};

}  // namespace vb
