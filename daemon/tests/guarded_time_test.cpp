/*
 * Checks a service time that does not follow forward jumps of the wall clock until told to. A
 * reading pairs the wall time with the time since boot: the service goes back with the wall clock,
 * but forward only by the seconds elapsed. The restart test carries this rule over the gap between
 * two runs, using what the last run recorded, and the last test fixes when a record is due.
 * Readings are built from one start value, so nothing waits or reads a real clock.
 */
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
        // One clock serves all steps of a case, so each step builds on the result before it. The
        // expected value is the lesser of the wall time and the previous result plus the elapsed
        // seconds: from start - 86400 at 110 s, a wall time of start + 40 at 140 s gives start -
        // 86400 + 30.
        GuardedTime time(reading(start, 100), start);
        for (const Step& step : c.steps) {
            EXPECT_EQ(time.advance(reading(step.wall, step.since_boot)), step.expected) << c.name;
        }
    }
}

TEST(GuardedTime, CatchesUpWithTheWallClockWhenToldAndStartsNoLaterThanIt) {
    GuardedTime time(reading(start, 100), start);
    // Ten seconds elapsed against a day on the wall clock, so only start + 10 is granted. catch_up
    // then takes over the wall time of this reading without needing a new one.
    time.advance(reading(start + 86400, 110));
    EXPECT_EQ(time.now(), start + 10);
    time.catch_up();
    EXPECT_EQ(time.now(), start + 86400);

    // A resumed time ahead of the wall clock starts at the wall clock.
    GuardedTime resumed(reading(start, 100), start + 500);
    EXPECT_EQ(resumed.now(), start);
}

TEST(GuardedTime, ARestartGoesOnByTheWallClocksGapOnlyWhenTheElapsedTimeAccountsForIt) {
    using std::chrono::milliseconds;
    const std::int64_t day = 86400;
    // The last run recorded its time (`start` unless given), the wall clock
    // `start` and 1000 s since boot.
    const struct {
        const char* name;
        // 1'000'000 ms is 1000 s, so a first reading at 1600 s means 600 s have elapsed.
        std::optional<milliseconds> last_since_boot;
        ElapsedReading first;
        // The start is unconfirmed when the gap was cut to the elapsed time, when no elapsed time
        // was recorded, or when the last run was itself behind.
        ResumedStart expected;
        std::int64_t last_time = start;
    } cases[] = {
        {"a gap the elapsed time covers", milliseconds{1'000'000}, reading(start + 600, 1600), {start + 600, true}},
        {"within the clocks' whole seconds", milliseconds{1'000'000}, reading(start + 602, 1600), {start + 602, true}},
        {"two days ahead with ten minutes elapsed", milliseconds{1'000'000}, reading(start + 2 * day, 1600),
         {start + 600, false}},
        {"after a restart of the computer, the time since it", milliseconds{1'000'000}, reading(start + 2 * day, 300),
         {start + 300, false}},
        {"off for longer than the computer has run since", milliseconds{1'000'000}, reading(start + 200, 100),
         {start + 100, false}},
        {"a record without elapsed time", std::nullopt, reading(start + 600, 1600), {start, false}},
        {"a clock set back goes on from the last time", milliseconds{1'000'000}, reading(start - day, 1600),
         {start, true}},
        {"a lag the last run kept stays unconfirmed", milliseconds{1'000'000}, reading(start + 600, 1600),
         {start - day + 600, false}, start - day},
        {"the last run's time within the clocks' whole seconds", milliseconds{1'000'000}, reading(start + 600, 1600),
         {start - 2 + 600, true}, start - 2},
    };
    for (const auto& c : cases) {
        // A time since boot below the recorded 1000 s means the computer restarted. Only the time
        // since then is known to have passed, so 300 s gives start + 300.
        const ResumedStart resumed = resumed_start(c.last_time, start, c.last_since_boot, c.first);
        EXPECT_EQ(resumed.start, c.expected.start) << c.name;
        EXPECT_EQ(resumed.confirmed, c.expected.confirmed) << c.name;
    }
}

TEST(ClockKeeping, TheRecordIsWrittenWhenTheClocksMovedApartBackOrAnHourOn) {
    // The gap between the two times is 0 here. At start + 60 against start + 86400 it becomes
    // 86340, so a write is due; a gap that stays at 86400 is no change, and 60 seconds alone are
    // too few.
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
