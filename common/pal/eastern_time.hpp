#pragma once
// US Eastern time (New York), the zone of the trading calendar, from a source
// the system keeps current: the tz database on Linux, the system's time-zone
// information for "Eastern Standard Time" on Windows.

#include <chrono>
#include <cstdint>

namespace pal {

// The offset from UTC in force at the instant `unix_seconds` (-5 h in
// standard time, -4 h in daylight time).
std::chrono::seconds eastern_utc_offset(std::int64_t unix_seconds);

}  // namespace pal
