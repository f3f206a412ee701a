#pragma once
// Tells when a transfer has moved slower than a given number of bytes a
// second for a given time: fewer than `rate` × `limit` bytes arrived within
// the last `limit`, counted from the transfer's start.

#include <chrono>
#include <cstddef>
#include <deque>
#include <utility>

namespace http::detail {

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch(std::chrono::seconds limit, std::size_t rate, Clock::time_point start);

    void arrived(std::size_t bytes, Clock::time_point at);
    bool stalled(Clock::time_point now);
    // The first moment at which `stalled` can turn true: the end of the first
    // window, or when the oldest arrival still counted leaves the window.
    Clock::time_point next_check() const;

private:
    std::chrono::seconds limit_;
    std::size_t needed_;
    Clock::time_point start_;
    std::deque<std::pair<Clock::time_point, std::size_t>> arrivals_;
    std::size_t in_window_ = 0;
};

}  // namespace http::detail
