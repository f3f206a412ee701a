#include "clock/guarded_time.hpp"

#include <algorithm>

namespace vb {
namespace {

std::chrono::milliseconds at(std::int64_t unix_seconds) { return std::chrono::seconds{unix_seconds}; }

// Whole seconds on both clocks, read apart by up to a second.
constexpr std::int64_t gap_tolerance_seconds = 2;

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

ResumedStart resumed_start(std::int64_t last_time, std::int64_t last_wall,
                           std::optional<std::chrono::milliseconds> last_since_boot, ElapsedReading first) {
    const std::int64_t gap = std::max<std::int64_t>(first.wall - last_wall, 0);
    std::chrono::milliseconds certain{0};
    if (last_since_boot) {
        certain = first.since_boot >= *last_since_boot ? first.since_boot - *last_since_boot : first.since_boot;
    }
    const std::int64_t elapsed = std::chrono::floor<std::chrono::seconds>(certain).count();
    // A lag the last run kept (its time behind its wall clock) is as
    // unconfirmed as it was then.
    const bool lag_kept = last_wall - last_time > gap_tolerance_seconds;
    if (gap <= elapsed + gap_tolerance_seconds) return {last_time + gap, !lag_kept};
    return {last_time + elapsed, false};
}

}  // namespace vb
