#pragma once
// UTC instants for test tables, computed without the time-zone code under test.

#include <string>

#include <date/date.h>

#include "clock/trading_clock.hpp"

namespace vb::test {

inline UnixSeconds utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
    const auto day = date::sys_days{date::year{y} / date::month{m} / date::day{d}};
    return (day.time_since_epoch() + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{s}).count();
}

// An IMF-fixdate of `t`, as a Date header carries it.
inline std::string http_date(UnixSeconds t) {
    return date::format("%a, %d %b %Y %H:%M:%S GMT", date::sys_seconds{std::chrono::seconds{t}});
}

}  // namespace vb::test
