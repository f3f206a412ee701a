#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "clock/guarded_time.hpp"
#include "schedule/clock_keeping.hpp"

namespace vb {
namespace {

using std::chrono::seconds;

constexpr std::int64_t start = 1'800'000'000;

ElapsedReading reading(std::int64_t wall, std::int64_t elapsed_seconds) { return {wall, seconds{elapsed_seconds}}; }

// Each step is a reading of the wall clock and of the elapsed time since
// boot, and the service's time expected after it.
struct Step {
    std::int64_t wall;
    std::int64_t since_boot;
    std::int64_t expected;
};

TEST(GuardedTime, FollowsTheWallClockBackAtOnceAndForwardOnlyAsTimeElapses) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"an undisturbed clock is followed", {{start + 10, 110, start + 10}, {start + 70, 170, start + 70}}},
        {"two days forward count as the seconds elapsed",
         {{start + 2 * 86400, 105, start + 5}, {start + 2 * 86400 + 60, 165, start + 65}}},
        {"forward then back again leaves only the elapsed time",
         {{start + 2 * 86400, 105, start + 5}, {start + 20, 120, start + 20}}},
        {"a day back is followed at once", {{start - 86400, 110, start - 86400}, {start - 86400 + 30, 140, start - 86400 + 30}}},
        {"a day back then forward again is held to the elapsed time",
         {{start - 86400, 110, start - 86400}, {start + 40, 140, start - 86400 + 30}}},
    };
    for (const auto& c : cases) {
        GuardedTime time(reading(start, 100), start);
        for (const Step& step : c.steps) {
            EXPECT_EQ(time.advance(reading(step.wall, step.since_boot)), step.expected) << c.name;
        }
    }
}

TEST(GuardedTime, CatchesUpWithTheWallClockWhenToldAndStartsNoLaterThanIt) {
    GuardedTime time(reading(start, 100), start);
    time.advance(reading(start + 86400, 110));
    EXPECT_EQ(time.now(), start + 10);
    time.catch_up();
    EXPECT_EQ(time.now(), start + 86400);

    // A resumed time ahead of the wall clock starts at the wall clock.
    GuardedTime resumed(reading(start, 100), start + 500);
    EXPECT_EQ(resumed.now(), start);
}

TEST(ClockKeeping, TheRecordIsWrittenWhenTheClocksMovedApartBackOrAnHourOn) {
    const ClockRecord written{start, start};
    const struct {
        std::optional<ClockRecord> written;
        ClockRecord now;
        bool due;
    } cases[] = {
        {std::nullopt, {start, start}, true},
        {written, {start + 60, start + 60}, false},
        {written, {start + 60, start + 86400}, true},     // the wall clock jumped ahead
        {written, {start - 86400, start - 86400}, true},  // the wall clock went back
        {written, {start + 3600, start + 3600}, true},
        {ClockRecord{start, start + 86400}, {start + 60, start + 86400 + 60}, false},  // still the same gap
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock_record_due(c.written, c.now), c.due) << c.now.guarded << " " << c.now.wall;
    }
}

}  // namespace
}  // namespace vb
