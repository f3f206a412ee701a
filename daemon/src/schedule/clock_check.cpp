#include "schedule/clock_check.hpp"

#include <cstdio>

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "pal/clock.hpp"

namespace vb {
namespace {

const char* direction(const ClockJump& jump) { return jump.forward ? "forward" : "backward"; }

}  // namespace

ClockReading read_clocks() { return ClockReading{pal::monotonic_now(), pal::system_now_seconds()}; }

std::optional<ClockJump> clock_jump(const ClockReading& before, const ClockReading& now) {
    const double monotonic = std::chrono::duration<double>(now.monotonic - before.monotonic).count();
    const double wall = static_cast<double>(now.wall - before.wall);
    const bool forward = wall > monotonic;
    const double difference = forward ? wall - monotonic : monotonic - wall;
    if (difference <= static_cast<double>(clock_anomaly_seconds)) return std::nullopt;
    return ClockJump{forward, static_cast<std::int64_t>(difference), monotonic, wall};
}

void report_clock_jump(const ClockJump& jump) {
    fmt::print(stderr, "[schedule] clock anomaly detected: wall clock jumped {} by ~{}s (monotonic={:.0f}s, wall={:.0f}s)\n",
               direction(jump), jump.seconds, jump.monotonic, jump.wall);
    log_event("clock_anomaly", fmt::format("wall clock jumped {} by ~{}s vs monotonic", direction(jump), jump.seconds));
}

}  // namespace vb
