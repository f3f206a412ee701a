#include "tradovate/feed_poller.hpp"

#include <algorithm>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "tradovate/poll_timing.hpp"

namespace vb {
namespace {

using namespace std::chrono_literals;

bool wait_once(Runtime& runtime, ChangeSignal& signal, std::uint64_t seen, std::chrono::milliseconds limit) {
    return asio::co_spawn(runtime.executor(), wait_change_for(signal, seen, limit), asio::use_future).get();
}

TEST(FeedPollerWait, AChangeWakesTheWaitAndAQuietNetworkLetsTheSecondPass) {
    Runtime runtime;
    ChangeSignal signal;
    const std::uint64_t seen = signal.current();
    EXPECT_FALSE(wait_once(runtime, signal, seen, 50ms));

    // A change raised while the poller waits wakes it long before the limit.
    auto waiting = asio::co_spawn(runtime.executor(), wait_change_for(signal, seen, 1h), asio::use_future);
    for (int tries = 0; tries < 200 && waiting.wait_for(10ms) != std::future_status::ready; ++tries) signal.raise();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());

    // A change seen already does not wake the next wait; one not yet seen does at once.
    EXPECT_FALSE(wait_once(runtime, signal, signal.current(), 50ms));
    EXPECT_TRUE(wait_once(runtime, signal, seen, 1h));
}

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
