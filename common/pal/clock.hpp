#pragma once

#include <chrono>
#include <cstdint>

namespace pal {

// The system clock in whole Unix seconds (sub-second part truncated).
std::int64_t system_now_seconds();

// A reading of the monotonic clock, which never goes backwards and does not
// follow changes of the wall clock.
std::chrono::steady_clock::time_point monotonic_now();

}  // namespace pal
