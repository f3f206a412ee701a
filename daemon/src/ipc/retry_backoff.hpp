#pragma once
// The waits of the pipe server between attempts that keep failing (taking a
// pipe name another process holds, making an instance): short at first, so
// the pipe is taken soon after it comes free, and never longer than a bounded
// step, so a freed name is taken within one step.

#include <chrono>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace vb {

class RetryBackoff {
public:
    static constexpr std::chrono::milliseconds first_step{100};
    static constexpr std::chrono::milliseconds longest_step{2000};

    explicit RetryBackoff(asio::any_io_executor executor) : timer_(std::move(executor)) {}

    // Waits the current step and doubles the next one, up to the longest;
    // false when the task was aborted meanwhile.
    asio::awaitable<bool> wait();

private:
    asio::steady_timer timer_;
    std::chrono::milliseconds step_ = first_step;
};

}  // namespace vb
