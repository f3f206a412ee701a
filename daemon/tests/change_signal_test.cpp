#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <asio/detached.hpp>

#include "runtime/change_signal.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

TEST(ChangeSignal, WakesWaitersOnlyOnAChange) {
    Runtime rt;
    ChangeSignal signal;
    EXPECT_EQ(signal.current(), 0u);

    std::promise<void> woke;
    asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
        co_await signal.wait_change(0);
        woke.set_value();
    }, asio::detached);
    auto f = woke.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    signal.raise();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::promise<void> at_once;
    asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
        co_await signal.wait_change(0);  // already 1: no wait
        at_once.set_value();
    }, asio::detached);
    EXPECT_EQ(at_once.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace vb
