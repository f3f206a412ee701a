#pragma once

#include <chrono>
#include <cstdint>

namespace pal {

// The system clock in whole Unix seconds (sub-second part truncated).
std::int64_t system_now_seconds();

// A reading of the monotonic clock, which never goes backwards and does not
// follow changes of the wall clock.
std::chrono::steady_clock::time_point monotonic_now();

// How long the computer has run since it started, time asleep included: like
// the monotonic clock it never goes backwards and does not follow changes of
// the wall clock, but a suspended laptop's night still counts.
std::chrono::milliseconds since_boot();

}  // namespace pal
