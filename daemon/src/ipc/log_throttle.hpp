#pragma once
// A line (or an event row) that may repeat without end, when a local process
// repeats its cause, is written at most once per interval.

#include <chrono>
#include <mutex>

namespace vb {

class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogThrottle(Clock::duration interval) : interval_(interval) {}

    // True at most once per interval; the first call is.
    bool due() {
        const auto now = Clock::now();
        std::lock_guard hold(mutex_);
        if (now < next_) return false;
        next_ = now + interval_;
        return true;
    }

private:
    const Clock::duration interval_;
    std::mutex mutex_;
    Clock::time_point next_{};
};

}  // namespace vb
