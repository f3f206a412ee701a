#include "pal/eastern_time.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(EasternTime, OffsetAcrossBoth2026Changes) {
    struct Case {
        const char* what;
        std::int64_t unix_seconds;
        std::chrono::seconds offset;
    };
    const Case cases[] = {
        {"2026-01-01 00:00 UTC, winter", 1767225600, -5h},
        {"2026-03-08 06:59:59 UTC, last second of standard time", 1772953199, -5h},
        {"2026-03-08 07:00:00 UTC, first second of daylight time", 1772953200, -4h},
        {"2026-07-04 16:00 UTC, summer", 1783180800, -4h},
        {"2026-11-01 05:59:59 UTC, last second of daylight time", 1793512799, -4h},
        {"2026-11-01 06:00:00 UTC, first second of standard time", 1793512800, -5h},
        {"2026-12-31 23:59:59 UTC, year's end", 1798761599, -5h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pal::eastern_utc_offset(c.unix_seconds), c.offset);
    }
}

}  // namespace
