#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <asio/detached.hpp>
#include <asio/use_future.hpp>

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

// The wait between two polls: either signal moving on wakes it long before
// the deadline, a change already seen does not, one not yet seen does at
// once, and a quiet wait ends at its deadline.
asio::awaitable<bool> wait_on_both(ChangeSignal& a, std::uint64_t seen_a, ChangeSignal& b, std::uint64_t seen_b,
                                   std::chrono::milliseconds limit) {
    const ChangeSignal::Seen watched[] = {{a, seen_a}, {b, seen_b}};
    co_return co_await ChangeSignal::wait_any_change_until(watched, asio::steady_timer::clock_type::now() + limit);
}

TEST(ChangeSignal, AWaitOnTwoSignalsWakesOnEitherAndOtherwiseAtTheDeadline) {
    using namespace std::chrono_literals;
    Runtime rt;
    const auto wait = [&](ChangeSignal& a, std::uint64_t seen_a, ChangeSignal& b, std::uint64_t seen_b,
                          std::chrono::milliseconds limit) {
        return asio::co_spawn(rt.executor(), wait_on_both(a, seen_a, b, seen_b, limit), asio::use_future);
    };
    for (const bool raise_first : {true, false}) {
        SCOPED_TRACE(raise_first ? "the first signal moves" : "the second signal moves");
        ChangeSignal first;
        ChangeSignal second;
        ChangeSignal& raised = raise_first ? first : second;
        EXPECT_FALSE(wait(first, first.current(), second, second.current(), 50ms).get());

        const std::uint64_t seen = raised.current();
        auto waiting = wait(first, first.current(), second, second.current(), 1h);
        for (int tries = 0; tries < 200 && waiting.wait_for(10ms) != std::future_status::ready; ++tries) raised.raise();
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(waiting.get());

        EXPECT_FALSE(wait(first, first.current(), second, second.current(), 50ms).get());
        const bool unseen = raise_first ? wait(first, seen, second, second.current(), 1h).get()
                                        : wait(first, first.current(), second, seen, 1h).get();
        EXPECT_TRUE(unseen);
    }
}

}  // namespace
}  // namespace vb
