#pragma once
// Large jumps of the computer's wall clock, found by comparing how far it
// moved with how far the monotonic clock moved over the same span.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "clock/trading_clock.hpp"

namespace vb {

// How far apart the wall clock and the elapsed time may drift before it is
// an anomaly.
inline constexpr std::int64_t clock_anomaly_seconds = 120;

struct ClockReading {
    std::chrono::steady_clock::time_point monotonic;
    UnixSeconds wall = 0;
};

ClockReading read_clocks();

struct ClockJump {
    bool forward = false;
    std::int64_t seconds = 0;  // whole seconds of the difference
    double monotonic = 0;      // seconds elapsed on each clock; the wall
    double wall = 0;           // clock's is negative when it was set back
};

// A difference of more than `clock_anomaly_seconds` between the two clocks' elapsed times, in
// either direction: a wall clock set back is a backward jump by the time it
// lost plus the time that elapsed.
std::optional<ClockJump> clock_jump(const ClockReading& before, const ClockReading& now);

// Writes the jump to standard error and to the event log.
void report_clock_jump(const ClockJump& jump);

}  // namespace vb
