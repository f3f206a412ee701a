/*
 * Feeds a stall watch with made-up arrival times and checks its verdict and the time it next wants
 * to be asked. All times are offsets from a fixed start, so no test sleeps or depends on the
 * machine's speed. The watches use a limit of one second and a rate of 100, which asks for 100
 * bytes in each window, except for one with rate zero.
 */
#include "http/winhttp/stall_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace {

using http::detail::StallWatch;
using std::chrono::milliseconds;

// Arrivals at given offsets from the start, then the verdict at a later
// offset: a stall is fewer than rate × limit bytes within the last limit.
TEST(StallWatch, CountsOnlyTheBytesOfTheLastLimit) {
    struct Case {
        const char* name;
        std::vector<std::pair<milliseconds, std::size_t>> arrivals;
        milliseconds at;
        bool stalled;
    };
    // The window's old edge is exclusive: 100 bytes at 10 ms still count at 1009 ms but not at
    // 1010. At 1100 ms the trickle holds 40 + 40 + 19 = 99 bytes and stalls, while one byte more
    // reaches 100 and passes.
    const Case cases[] = {
        {"nothing yet, first window still open", {}, milliseconds{999}, false},
        {"nothing in the first window", {}, milliseconds{1000}, true},
        {"enough at the start, window not over", {{milliseconds{10}, 100}}, milliseconds{1009}, false},
        {"enough at the start, then nothing", {{milliseconds{10}, 100}}, milliseconds{1010}, true},
        {"a trickle short of the rate", {{milliseconds{200}, 40}, {milliseconds{600}, 40}, {milliseconds{900}, 19}},
         milliseconds{1100}, true},
        {"a trickle at the rate", {{milliseconds{200}, 40}, {milliseconds{600}, 40}, {milliseconds{900}, 20}},
         milliseconds{1100}, false},
        {"old bytes no longer count", {{milliseconds{100}, 1000}, {milliseconds{1500}, 50}}, milliseconds{2200}, true},
    };
    for (const auto& c : cases) {
        const auto start = StallWatch::Clock::time_point{} + std::chrono::hours{1};
        // Each case gets a fresh watch, so arrivals do not carry over between cases.
        StallWatch watch(std::chrono::seconds{1}, 100, start);
        for (const auto& [offset, bytes] : c.arrivals) watch.arrived(bytes, start + offset);
        EXPECT_EQ(watch.stalled(start + c.at), c.stalled) << c.name;
    }
}

TEST(StallWatch, NextCheckIsWhenTheVerdictCanChange) {
    const auto start = StallWatch::Clock::time_point{} + std::chrono::hours{1};
    StallWatch watch(std::chrono::seconds{1}, 100, start);
    // With no arrivals the first possible stall is at the end of the first window.
    EXPECT_EQ(watch.next_check(), start + milliseconds{1000});
    watch.arrived(500, start + milliseconds{300});
    watch.arrived(500, start + milliseconds{1200});
    EXPECT_FALSE(watch.stalled(start + milliseconds{1250}));
    // The 500 bytes from 300 ms leave the window at 1300 ms, the earliest moment at which the
    // total can drop.
    EXPECT_EQ(watch.next_check(), start + milliseconds{1300});
    EXPECT_FALSE(watch.stalled(start + milliseconds{1300}));  // the later arrival still counts
    // Now only the arrival at 1200 ms is left, and it expires one second later.
    EXPECT_EQ(watch.next_check(), start + milliseconds{2200});

    // A rate of zero asks for no bytes, so silence is no stall and there is no moment to check.
    StallWatch any_pace(std::chrono::seconds{1}, 0, start);
    EXPECT_EQ(any_pace.next_check(), StallWatch::Clock::time_point::max());
    EXPECT_FALSE(any_pace.stalled(start + std::chrono::hours{1}));
}

}  // namespace
