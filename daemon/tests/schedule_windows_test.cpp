/*
 * Covers the time side of the rules: whether a window blocks at a given moment, when the block
 * ends, which groups a schedule or cooldown locks, and whether the wall clock was moved. Windows
 * are day bits and minutes in Eastern local time, while the moments are UTC seconds, so the
 * daylight saving nights are part of the tables. The end found by window_release is the kind of
 * value schedule_decisions takes beside the cooldowns, and groups_needing_flat_check then narrows
 * its decisions. The times are passed in as arguments, so no test depends on the current time.
 */
#include <gtest/gtest.h>

#include "rules/time_windows.hpp"
#include "schedule/clock_check.hpp"
#include "schedule/schedule_decisions.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::utc;

// Day bits start with Monday at bit 0. An overnight window carries just the bit of the day it
// starts on.
constexpr std::uint8_t monday = 1u << 0;
constexpr std::uint8_t friday = 1u << 4;
constexpr std::uint8_t sunday = 1u << 6;
constexpr std::uint8_t every_day = 0x7F;

struct ActiveCase {
    const char* name;
    std::vector<TimeWindow> windows;
    UnixSeconds at;
    bool active;
};

// Winter rows are five hours behind UTC and summer rows four. Start is inclusive and end
// exclusive: 14:59:59 UTC is 09:59:59 and still active, 15:00:00 UTC is 10:00 and free.
TEST(TimeWindows, ActiveInEasternLocalTime) {
    const std::vector<TimeWindow> morning{{monday, 540, 600}};
    // Friday 22:00 to Saturday 02:00. It covers Saturday 01:30 but not Friday 01:30, which would
    // belong to a window starting on Thursday.
    const std::vector<TimeWindow> overnight{{friday, 22 * 60, 2 * 60}};
    // 01:00 to 03:00, across the hour the clocks skip in spring. 07:00 UTC is already 03:00 local,
    // minute 180, and so outside.
    const std::vector<TimeWindow> spring_night{{sunday, 60, 180}};
    // 01:00 to 02:00, the hour that is repeated in autumn. Local minutes are compared, so both
    // passes through it are active.
    const std::vector<TimeWindow> autumn_night{{sunday, 60, 120}};
    const ActiveCase cases[] = {
        // Monday 14 December 2026 (Eastern standard time, UTC-5).
        {"Monday 09:00:00", morning, utc(2026, 12, 14, 14, 0, 0), true},
        {"Monday 09:59:59", morning, utc(2026, 12, 14, 14, 59, 59), true},
        {"Monday 10:00:00", morning, utc(2026, 12, 14, 15, 0, 0), false},
        {"Monday 08:59:59", morning, utc(2026, 12, 14, 13, 59, 59), false},
        {"Tuesday 09:30", morning, utc(2026, 12, 15, 14, 30), false},
        {"no windows", {}, utc(2026, 12, 14, 14, 30), false},
        // Past midnight, Friday's bit only.
        {"Friday 23:00", overnight, utc(2026, 12, 19, 4, 0), true},
        {"Saturday 01:30", overnight, utc(2026, 12, 19, 6, 30), true},
        {"Friday 01:30", overnight, utc(2026, 12, 18, 6, 30), false},
        {"Saturday 23:00", overnight, utc(2026, 12, 20, 4, 0), false},
        {"Saturday 02:00", overnight, utc(2026, 12, 19, 7, 0), false},
        // A window whose start equals its end covers 24 hours from its start.
        {"equal ends, marked day from start", {{monday, 600, 600}}, utc(2026, 12, 14, 23, 0), true},
        {"equal ends, next day before start", {{monday, 600, 600}}, utc(2026, 12, 15, 14, 59), true},
        {"equal ends, next day at start", {{monday, 600, 600}}, utc(2026, 12, 15, 15, 0), false},
        // Sunday 8 March 2026: 02:00 EST becomes 03:00 EDT.
        {"spring, 01:30 EST", spring_night, utc(2026, 3, 8, 6, 30), true},
        {"spring, 03:00 EDT", spring_night, utc(2026, 3, 8, 7, 0), false},
        // Sunday 1 November 2026: 01:00-02:00 happens twice.
        {"autumn, first 01:30 (EDT)", autumn_night, utc(2026, 11, 1, 5, 30), true},
        {"autumn, second 01:30 (EST)", autumn_night, utc(2026, 11, 1, 6, 30), true},
        {"autumn, 02:00 EST", autumn_night, utc(2026, 11, 1, 7, 0), false},
        // Summer: Monday 09:30 EDT is 13:30 UTC.
        {"Monday 09:30 in daylight time", morning, utc(2026, 6, 15, 13, 30), true},
        {"Monday 09:30 UTC in daylight time", morning, utc(2026, 6, 15, 9, 30), false},
        {"beyond the calendar", {{every_day, 0, 0}}, 253402300800, false},
        // Bounds past a day are read within it.
        {"end past midnight stops there", {{monday, 1380, 3000}}, utc(2026, 12, 15, 5, 30), false},
        {"end past midnight, before it", {{monday, 1380, 3000}}, utc(2026, 12, 15, 4, 59), true},
        {"start past the day blocks nothing", {{monday, 1980, 2460}}, utc(2026, 12, 15, 15, 0), false},
        {"overnight start past the day: next day", {{monday, 2000, 1980}}, utc(2026, 12, 16, 4, 59), true},
        {"overnight start past the day: not after it", {{monday, 2000, 1980}}, utc(2026, 12, 16, 5, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(time_window_active(c.windows, c.at), c.active) << c.name;
}

// An empty release means no window is active at that moment, so there is nothing to be released
// from.
struct ReleaseCase {
    const char* name;
    std::vector<TimeWindow> windows;
    UnixSeconds now;
    std::optional<UnixSeconds> release;
};

// The search goes forward from the current minute in real time and returns the start of the first
// minute no window blocks, with the seconds dropped: 09:15:30 gives 10:00:00 sharp.
TEST(TimeWindows, ReleaseIsTheFirstFreeMinute) {
    // Overlaps are followed through: at 09:30 the window to 10:00 runs into the one from 09:50 to
    // 11:00, so the release is 11:00, or 16:00 UTC. In autumn the wait from the first 01:30 to
    // 02:00 takes 90 minutes because an hour is repeated, and in spring the wait from 01:30 to
    // 03:00 takes 30. The search stops 11,521 minutes on, eight days and one minute.
    const ReleaseCase cases[] = {
        {"Monday 09:15:30 until 10:00", {{monday, 540, 600}}, utc(2026, 12, 14, 14, 15, 30), utc(2026, 12, 14, 15, 0)},
        {"outside every window", {{monday, 540, 600}}, utc(2026, 12, 14, 16, 0), std::nullopt},
        // A window that never ends holds until the end of the search, just
        // over eight days on; every cycle searches again.
        {"never ending window", {{every_day, 600, 600}}, utc(2026, 12, 14, 16, 0, 42),
         utc(2026, 12, 14, 16, 0) + 60 * 11'521},
        {"every minute, bounds past the week", {{every_day, 0, 10080}}, utc(2026, 12, 14, 16, 0),
         utc(2026, 12, 14, 16, 0) + 60 * 11'521},
        {"overlapping windows run on", {{monday, 540, 600}, {monday, 590, 660}}, utc(2026, 12, 14, 14, 30),
         utc(2026, 12, 14, 16, 0)},
        {"past midnight into Saturday", {{friday, 22 * 60, 2 * 60}}, utc(2026, 12, 19, 4, 0), utc(2026, 12, 19, 7, 0)},
        // Spring: 03:00 EDT comes right after 01:59 EST.
        {"spring night", {{sunday, 60, 180}}, utc(2026, 3, 8, 6, 30), utc(2026, 3, 8, 7, 0)},
        // Autumn: the window ends at the second 02:00, in standard time.
        {"autumn night", {{sunday, 0, 120}}, utc(2026, 11, 1, 5, 30), utc(2026, 11, 1, 7, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(window_release(c.windows, c.now), c.release) << c.name;
}

// Builds one tracker for each named group with just its cooldown end set; the other fields keep
// their defaults.
CooldownTrackers cooldowns(std::initializer_list<std::pair<const char*, UnixSeconds>> ends) {
    CooldownTrackers trackers;
    for (const auto& [group, end] : ends) trackers[group].cooldown_until = end;
    return trackers;
}

// expected lists the complete result, so a group that must stay unlocked is simply not in it.
struct DecisionCase {
    const char* name;
    std::vector<std::string> feed_groups;
    CooldownTrackers cooldowns;
    std::optional<UnixSeconds> window_end;
    ScheduleWindows expected;
};

// A window locks tradovate even with no feed group, and every feed group besides, while a cooldown
// locks its own group alone. When both apply the later end gives the reason: with the window
// ending at 1,000,600, a cooldown to 1,000,660 wins and one to 1,000,540 loses. A cooldown that
// ends exactly now is over.
TEST(ScheduleDecisions, LaterEndWinsAndTiesGoToTheCooldown) {
    const UnixSeconds now = 1'000'000;
    const UnixSeconds end = now + 600;
    const DecisionCase cases[] = {
        {"nothing to do", {"tradovate"}, {}, std::nullopt, {}},
        {"window alone locks tradovate", {}, {}, end, {{"tradovate", {"schedule", end}}}},
        {"window locks every feed group",
         {"ninjatrader", "tradovate-demo"},
         {},
         end,
         {{"ninjatrader", {"schedule", end}}, {"tradovate", {"schedule", end}}, {"tradovate-demo", {"schedule", end}}}},
        {"cooldown ending later", {}, cooldowns({{"tradovate", end + 60}}), end, {{"tradovate", {"cooldown", end + 60}}}},
        {"cooldown ending sooner", {}, cooldowns({{"tradovate", end - 60}}), end, {{"tradovate", {"schedule", end}}}},
        {"cooldown ending with the window", {}, cooldowns({{"tradovate", end}}), end, {{"tradovate", {"cooldown", end}}}},
        {"cooldown without a window",
         {"tradovate"},
         cooldowns({{"ninjatrader", now + 30}}),
         std::nullopt,
         {{"ninjatrader", {"cooldown", now + 30}}}},
        {"ended cooldowns count for nothing", {}, cooldowns({{"ninjatrader", now}, {"x", now - 5}}), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto decisions = schedule_decisions(c.feed_groups, c.cooldowns, now, c.window_end);
        // Equal size together with the lookups below means the same groups and no extra one. It is
        // an ASSERT because at() would throw for a missing group.
        ASSERT_EQ(decisions.size(), c.expected.size()) << c.name;
        for (const auto& [group, window] : c.expected) {
            ASSERT_TRUE(decisions.contains(group)) << c.name << ": " << group;
            EXPECT_EQ(decisions.at(group).reason, window.reason) << c.name << ": " << group;
            EXPECT_EQ(decisions.at(group).end, window.end) << c.name << ": " << group;
        }
    }
}

// A group that is schedule locked or ninja_blocked is left out. A pending breach release alone
// does not count as locked, and a group the state has no entry for counts as new.
TEST(ScheduleDecisions, OnlyGroupsNotYetLockedAreCheckedForFlatPositions) {
    EnforcementState state;
    state.groups["schedule-locked"].schedule_locked = true;
    state.groups["engaged"].ninja_blocked = true;
    state.groups["breach-only"].breach_release_at = 2'000'000;
    const ScheduleWindows decisions{{"breach-only", {"schedule", 1}},
                                    {"engaged", {"schedule", 1}},
                                    {"new", {"cooldown", 1}},
                                    {"schedule-locked", {"schedule", 1}}};
    EXPECT_EQ(groups_needing_flat_check(state, decisions), (std::vector<std::string>{"breach-only", "new"}));
}

// monotonic and wall are the seconds each clock advanced between two readings; a negative wall
// means the clock was set back.
struct JumpCase {
    const char* name;
    double monotonic;
    UnixSeconds wall;
    std::optional<std::pair<bool, std::int64_t>> jump;  // forward, whole seconds
};

// The jump is the wall change minus the monotonic change. 615 against 15.2 is 599.8 ahead,
// reported as 599 whole seconds, and -600 against 15 is 615 back. The margin itself is allowed:
// 135 against 15 is exactly 120 and no jump, 136 gives 121 and is one.
TEST(ClockCheck, OnlyDifferencesOverTwoMinutesAreJumps) {
    const JumpCase cases[] = {
        {"normal cycle", 15.002, 15, std::nullopt},
        {"ten minutes forward", 15.2, 615, std::pair{true, 599}},
        {"set back during a cycle", 15, -600, std::pair{false, 615}},
        {"set back a day", 15, -86400, std::pair{false, 86415}},
        {"set back within the margin", 15, -100, std::nullopt},
        {"exactly 120 s", 15, 135, std::nullopt},
        {"just over 120 s", 15, 136, std::pair{true, 121}},
        {"wall clock stood still", 300, 0, std::pair{false, 300}},
        {"set back over a long span", 400, -10, std::pair{false, 410}},
    };
    // The starting values carry no meaning of their own, since each case adds its changes to them.
    const ClockReading before{std::chrono::steady_clock::time_point{std::chrono::hours{5}}, 1'800'000'000};
    for (const auto& c : cases) {
        // The table has fractional seconds, which the steady clock's tick type does not take
        // without an explicit cast.
        const auto elapsed = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(c.monotonic));
        const ClockReading after{before.monotonic + elapsed, before.wall + c.wall};
        const auto jump = clock_jump(before, after);
        ASSERT_EQ(jump.has_value(), c.jump.has_value()) << c.name;
        // Rows that expect no jump end here, as there is no direction or length to compare.
        if (!jump) continue;
        EXPECT_EQ(jump->forward, c.jump->first) << c.name;
        EXPECT_EQ(jump->seconds, c.jump->second) << c.name;
    }
}

}  // namespace
}  // namespace vb
