#include "clock/guarded_time.hpp"

#include <algorithm>

namespace vb {
namespace {

std::chrono::milliseconds at(std::int64_t unix_seconds) { return std::chrono::seconds{unix_seconds}; }

}  // namespace

GuardedTime::GuardedTime(ElapsedReading first, std::int64_t start)
    : guarded_(at(std::min(start, first.wall))), last_(first) {}

std::int64_t GuardedTime::advance(ElapsedReading reading) {
    const auto elapsed = std::max(reading.since_boot - last_.since_boot, std::chrono::milliseconds{0});
    guarded_ = std::min(at(reading.wall), guarded_ + elapsed);
    last_ = reading;
    return now();
}

void GuardedTime::catch_up() { guarded_ = at(last_.wall); }

std::int64_t GuardedTime::now() const { return std::chrono::floor<std::chrono::seconds>(guarded_).count(); }

}  // namespace vb
