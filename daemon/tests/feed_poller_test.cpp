#include "tradovate/feed_poller.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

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

}  // namespace
}  // namespace vb
