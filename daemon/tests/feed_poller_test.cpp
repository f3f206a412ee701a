#include "tradovate/feed_poller.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tradovate/poll_timing.hpp"

namespace vb {
namespace {

using namespace std::chrono_literals;

// Sessions started together wait different shares of the interval after
// their first cycle, spread over all of it, never less than a second.
TEST(FeedPollerTiming, FirstQuietWaitsSpreadTheSessionsOverTheInterval) {
    const std::chrono::seconds interval = 60s;
    for (const std::size_t sessions : {4, 16, 64}) {
        SCOPED_TRACE(sessions);
        std::vector<std::int64_t> waits;
        for (std::uint64_t generation = 1; generation <= sessions; ++generation) {
            waits.push_back(first_quiet_wait(generation, interval).count());
        }
        std::sort(waits.begin(), waits.end());
        EXPECT_GE(waits.front(), 1);
        EXPECT_LE(waits.back(), interval.count());
        // No gap between neighbours much wider than an even spread's.
        std::int64_t widest = waits.front() - 1;
        for (std::size_t i = 1; i < waits.size(); ++i) widest = std::max(widest, waits[i] - waits[i - 1]);
        widest = std::max(widest, interval.count() - waits.back());
        EXPECT_LE(widest, 3 * interval.count() / static_cast<std::int64_t>(sessions) + 1);
    }
    EXPECT_EQ(first_quiet_wait(7, 1s), 1s);
}

}  // namespace
}  // namespace vb
