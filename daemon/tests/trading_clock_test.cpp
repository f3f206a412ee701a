#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "clock/trading_clock.hpp"
#include "pal/clock.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::http_date;
using test::utc;

struct BoundaryCase {
    const char* what;
    UnixSeconds now;
    UnixSeconds next_daily;
    UnixSeconds next_weekly;
    UnixSeconds day_start;
};

TEST(TradingClock, BoundariesAt17Eastern) {
    const std::vector<BoundaryCase> cases = {
        {"Tuesday 17:00:00 EST", utc(2026, 12, 15, 22), utc(2026, 12, 16, 22), utc(2026, 12, 18, 22), utc(2026, 12, 15, 22)},
        {"Tuesday 16:59:59 EST", utc(2026, 12, 15, 21, 59, 59), utc(2026, 12, 15, 22), utc(2026, 12, 18, 22),
         utc(2026, 12, 14, 22)},
        {"Friday 16:59:59 EST", utc(2026, 12, 18, 21, 59, 59), utc(2026, 12, 18, 22), utc(2026, 12, 18, 22),
         utc(2026, 12, 17, 22)},
        {"Friday 17:00:00 EST", utc(2026, 12, 18, 22), utc(2026, 12, 19, 22), utc(2026, 12, 25, 22), utc(2026, 12, 18, 22)},
        {"Saturday noon EST", utc(2026, 12, 19, 17), utc(2026, 12, 19, 22), utc(2026, 12, 25, 22), utc(2026, 12, 18, 22)},
        {"Sunday noon EST", utc(2026, 12, 20, 17), utc(2026, 12, 20, 22), utc(2026, 12, 25, 22), utc(2026, 12, 19, 22)},
        {"Saturday 18:00 EST before spring change", utc(2026, 3, 7, 23), utc(2026, 3, 8, 21), utc(2026, 3, 13, 21),
         utc(2026, 3, 7, 22)},
        {"Saturday 18:00 EDT before autumn change", utc(2026, 10, 31, 22), utc(2026, 11, 1, 22), utc(2026, 11, 6, 22),
         utc(2026, 10, 31, 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(next_daily_reset(c.now), c.next_daily);
        EXPECT_EQ(next_weekly_reset(c.now), c.next_weekly);
        EXPECT_EQ(trading_day_start(c.now), c.day_start);
    }
}

// The day last found is kept for the next asks: asked in any order, from
// inside and either side of one day and across a daylight change, each
// instant still gets its own day.
TEST(TradingClock, EachInstantGetsItsOwnDayWhateverWasAskedBefore) {
    struct Case {
        UnixSeconds now;
        UnixSeconds day_start;
        UnixSeconds next_daily;
    };
    const UnixSeconds tuesday = utc(2026, 12, 15, 22);
    const UnixSeconds wednesday = utc(2026, 12, 16, 22);
    const UnixSeconds monday = utc(2026, 12, 14, 22);
    const Case cases[] = {
        {tuesday + 3600, tuesday, wednesday},
        {wednesday - 1, tuesday, wednesday},
        {wednesday, wednesday, utc(2026, 12, 17, 22)},
        {tuesday, tuesday, wednesday},
        {tuesday - 1, monday, tuesday},
        {tuesday + 60, tuesday, wednesday},
        {utc(2026, 3, 8, 12), utc(2026, 3, 7, 22), utc(2026, 3, 8, 21)},
        {utc(2026, 3, 8, 21), utc(2026, 3, 8, 21), utc(2026, 3, 9, 21)},
        {utc(2026, 3, 8, 21) - 1, utc(2026, 3, 7, 22), utc(2026, 3, 8, 21)},
        {tuesday + 7200, tuesday, wednesday},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(trading_day_start(c.now), c.day_start);
        EXPECT_EQ(next_daily_reset(c.now), c.next_daily);
    }
}

TEST(TradingClock, DaylightChangesGiveDaysOf23And25Hours) {
    const UnixSeconds saturday_spring = utc(2026, 3, 7, 22);  // 17:00 EST
    EXPECT_EQ(next_daily_reset(saturday_spring) - saturday_spring, 23 * 3600);
    const UnixSeconds saturday_autumn = utc(2026, 10, 31, 21);  // 17:00 EDT
    EXPECT_EQ(next_daily_reset(saturday_autumn) - saturday_autumn, 25 * 3600);
}

TEST(TradingClock, LocalToUtcInRepeatedAndSkippedHours) {
    using namespace date;
    const auto local = [](int y, unsigned m, unsigned d, int h, int mi) {
        return local_days{year{y} / month{m} / day{d}} + std::chrono::hours{h} + std::chrono::minutes{mi};
    };
    EXPECT_EQ(local_to_utc(local(2026, 11, 1, 1, 30)), utc(2026, 11, 1, 5, 30));  // daylight instant
    EXPECT_EQ(local_to_utc(local(2026, 3, 8, 2, 30)), utc(2026, 3, 8, 2, 30));    // read as UTC
    EXPECT_EQ(local_to_utc(local(2026, 7, 3, 9, 5)), utc(2026, 7, 3, 13, 5));
}

TEST(TradingClock, WeekIdFollowsTheEasternCalendarDate) {
    const std::vector<std::pair<UnixSeconds, std::int64_t>> cases = {
        {utc(2025, 12, 29, 17), 202601},  // Monday 29 December 2025
        {utc(2026, 1, 4, 17), 202601},    // Sunday 4 January 2026
        {utc(2026, 12, 31, 17), 202653},  // Thursday 31 December 2026
        {utc(2027, 1, 1, 17), 202653},    // Friday 1 January 2027
        {utc(2027, 1, 4, 17), 202701},    // Monday 4 January 2027
        {utc(2027, 1, 4, 4, 30), 202653},  // Sunday 23:30 EST is still Sunday's week
    };
    for (const auto& [t, id] : cases) EXPECT_EQ(week_id_at(t), id) << t;
}

TEST(TradingClock, FormatsEasternTime) {
    EXPECT_EQ(format_et(utc(2026, 12, 18, 22)), "Fri Dec 18 2026 5:00 PM ET");
    EXPECT_EQ(format_et(utc(2026, 7, 3, 13, 5)), "Fri Jul 03 2026 9:05 AM ET");
    EXPECT_EQ(format_et(utc(2026, 7, 4, 4, 0)), "Sat Jul 04 2026 12:00 AM ET");
    EXPECT_EQ(format_et(utc(2026, 7, 4, 16, 59)), "Sat Jul 04 2026 12:59 PM ET");
}

TEST(TradingClock, ParsesRfc2822DatesOnly) {
    EXPECT_EQ(parse_rfc2822("Thu, 17 Dec 2026 03:20:09 GMT"), utc(2026, 12, 17, 3, 20, 9));
    EXPECT_EQ(parse_rfc2822("17 Dec 2026 03:20 +0130"), utc(2026, 12, 17, 1, 50));
    EXPECT_EQ(parse_rfc2822("Thu, 17 Dec 2026 03:20:09 EST"), utc(2026, 12, 17, 8, 20, 9));
    for (const char* bad : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "", "Thu, 31 Feb 2026 00:00:00 GMT",
                            "Thu, 17 Dec 2026 24:00:00 GMT", "Thu, 17 Dec 2026 03:20:09", "2026-12-17T03:20:09Z"}) {
        EXPECT_FALSE(parse_rfc2822(bad)) << bad;
    }
}

TEST(TradingClock, ParsesRfc3339) {
    EXPECT_EQ(parse_rfc3339("2026-12-18T22:00:00Z"), utc(2026, 12, 18, 22));
    EXPECT_EQ(parse_rfc3339("2026-12-18 17:00:00.999-05:00"), utc(2026, 12, 18, 22));
    EXPECT_EQ(parse_rfc3339("2026-12-18t22:00:00+00:00"), utc(2026, 12, 18, 22));
    for (const char* bad : {"2026-12-18", "2026-12-18T22:00:00", "2026-13-18T22:00:00Z", "2026-12-18T22:00Z", "soon"}) {
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
    }
    EXPECT_EQ(format_rfc3339_utc(utc(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05+00:00");
}

// The anchor is process-wide and never cleared, so its cases run in order
// here. The cloud's Date only counts near the system clock.
TEST(TradingClock, AnchorFollowsTheCloudsDateHeaderNearTheSystemClock) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The wall clock the anchor gives, read as the service's time would be
    // with no lock in force.
    const auto wall = [] {
        clock_catch_up();
        return clock_now();
    };
    set_clock_anchor(0);
    set_clock_anchor(-5);
    const UnixSeconds system_now = pal::system_now_seconds();
    EXPECT_LE(std::abs(wall() - system_now), 1);  // still the system clock

    const UnixSeconds near = system_now + 200;
    const Headers first{{"Content-Type", "x"}, {"date", http_date(near)}, {"Date", "ignored"}};
    anchor_clock_from_date(first);
    EXPECT_LE(std::abs(wall() - near), 1);

    const Headers non_ascii{{"Date", http_date(system_now + 100) + "\x80"}};
    anchor_clock_from_date(non_ascii);
    const Headers unparsable{{"Date", "Friday, 18-Dec-26 23:00:00 GMT"}};
    anchor_clock_from_date(unparsable);
    EXPECT_LE(std::abs(wall() - near), 1);

    // A cloud far off in either direction moves nothing, however often it
    // says so; one within the tolerance is taken again.
    for (const UnixSeconds off : {UnixSeconds{cloud_date_tolerance + 5}, UnixSeconds{-cloud_date_tolerance - 5},
                                  UnixSeconds{86400} * 365 * 74}) {
        anchor_clock_from_date(Headers{{"Date", http_date(system_now + off)}});
        EXPECT_LE(std::abs(wall() - near), 1) << off;
    }
    anchor_clock_from_date(Headers{{"Date", "Fri, 01 Jan 2100 00:00:00 GMT"}});
    EXPECT_LE(std::abs(wall() - near), 1);
    anchor_clock_from_date(Headers{{"Date", http_date(system_now - 250)}});
    EXPECT_LE(std::abs(wall() - (system_now - 250)), 1);

    set_clock_anchor(utc(2030, 1, 1));
    EXPECT_LE(std::abs(wall() - utc(2030, 1, 1)), 1);
    set_clock_anchor(pal::system_now_seconds());
    clock_catch_up();
}

}  // namespace
}  // namespace vb
