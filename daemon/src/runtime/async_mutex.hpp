#pragma once
// A mutex that a coroutine awaits instead of blocking its thread, so a holder
// may await (a network call, a child process) while other tasks keep running.

#include <memory>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace vb {

class AsyncMutex {
public:
    explicit AsyncMutex(asio::any_io_executor executor) : slots_(std::move(executor), 1) {}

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
        co_await slots_.async_send(asio::error_code{}, true, asio::use_awaitable);
        co_return Guard{this};
    }

private:
    void unlock() {
        slots_.try_receive([](asio::error_code, bool) {});
    }

    // One buffered slot: a send succeeds at once only while it is empty.
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> slots_;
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
