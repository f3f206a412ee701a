#include "http/winhttp/stall_watch.hpp"

#include <algorithm>

namespace http::detail {

StallWatch::StallWatch(std::chrono::seconds limit, std::size_t rate, Clock::time_point start)
    : limit_(limit), needed_(rate * static_cast<std::size_t>(limit.count())), start_(start) {}

void StallWatch::arrived(std::size_t bytes, Clock::time_point at) {
    arrivals_.emplace_back(at, bytes);
    in_window_ += bytes;
}

bool StallWatch::stalled(Clock::time_point now) {
    while (!arrivals_.empty() && arrivals_.front().first <= now - limit_) {
        in_window_ -= arrivals_.front().second;
        arrivals_.pop_front();
    }
    return now - start_ >= limit_ && in_window_ < needed_;
}

StallWatch::Clock::time_point StallWatch::next_check() const {
    if (needed_ == 0) return Clock::time_point::max();
    if (arrivals_.empty()) return start_ + limit_;
    return std::max(start_, arrivals_.front().first) + limit_;
}

}  // namespace http::detail
