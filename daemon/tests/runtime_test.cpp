/*
 * Exercises the coroutine runtime: the mutex that is awaited instead of blocking a thread, its
 * bounded form lock_within, and run_blocking, which moves a blocking call to another thread and
 * resumes the coroutine with the result. Tests start coroutines on the runtime's executor and wait
 * on the test thread through promises. Most of those waits are limited to ten seconds, so a
 * coroutine that gets stuck fails the test instead of hanging it. The coroutines take the Shared
 * value by shared_ptr and the other locals by reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>

#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

TEST(Runtime, AsyncMutexKeepsHoldersApartAcrossAwaits) {
    Runtime rt;
    auto shared = std::make_shared<Shared<int>>(rt.executor(), 0);
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    std::atomic<int> finished{0};
    std::promise<void> all_done;
    constexpr int tasks = 16;
    for (int i = 0; i < tasks; ++i) {
        asio::co_spawn(rt.executor(), [&, shared]() -> asio::awaitable<void> {
            auto guard = co_await shared->mutex.lock();
            // fetch_add returns the count before the addition, so anything but 0 means another
            // task is between lock and release.
            if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
            // The timer frees the worker thread while the lock is held, which gives the other
            // tasks a real chance to get in.
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            co_await t.async_wait(asio::use_awaitable);  // hold the lock across an await
            shared->value += 1;
            inside.fetch_sub(1);
            // The value can be set once, so the task that brings the count to 16 does it.
            if (finished.fetch_add(1) + 1 == tasks) all_done.set_value();
        }, asio::detached);
    }
    ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(shared->value, tasks);
}

// Six waiters queue behind a holder, three with a bound and three without. Those that give up must
// leave the queue without breaking the turn of the ones behind them.
TEST(Runtime, ABoundedWaitGivesUpInTurnAndTheMutexPassesOnToThoseStillWaiting) {
    Runtime rt;
    auto shared = std::make_shared<Shared<std::vector<int>>>(rt.executor(), std::vector<int>{});
    std::promise<void> held, release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::vector<std::pair<int, bool>>> done;
    // The holder keeps the mutex until the bounded waiters have given up.
    asio::co_spawn(rt.executor(), [&, shared]() -> asio::awaitable<void> {
        auto guard = co_await shared->mutex.lock();
        held.set_value();
        // Waits on a blocking thread, so the coroutine is suspended with the mutex still held and
        // no worker is tied up.
        co_await run_blocking([&released] { released.wait(); });
    }, asio::detached);
    // The waiters start after the mutex is known to be taken, otherwise the first could get it at
    // once.
    held.get_future().wait();
    auto outcomes = std::make_shared<std::vector<std::pair<int, bool>>>();
    auto outcomes_guard = std::make_shared<std::mutex>();
    std::atomic<int> left{6};
    for (int i = 0; i < 6; ++i) {
        // Even ones wait without a bound; odd ones give up after 50 ms.
        asio::co_spawn(rt.executor(), [&, shared, i]() -> asio::awaitable<void> {
            bool got = true;
            if (i % 2 == 0) {
                // The guard ends with this branch, so the mutex has passed on before the outcome
                // is recorded and is free again once the last task reports.
                auto guard = co_await shared->mutex.lock();
                shared->value.push_back(i);
            } else {
                auto guard = co_await shared->mutex.lock_within(std::chrono::milliseconds(50));
                got = guard.has_value();
                if (got) shared->value.push_back(i);
            }
            {
                std::lock_guard hold(*outcomes_guard);
                outcomes->emplace_back(i, got);
            }
            // Counted down after the entry is added, so the task that reaches zero finds all six
            // outcomes.
            if (--left == 0) done.set_value(*outcomes);
        }, asio::detached);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // arrival order
    }
    // Only the bounded ones can finish while the holder holds on.
    for (int waited = 0; waited < 1000 && left.load() > 3; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached after ten seconds at the latest even if no waiter gave up; the comparison below then
    // fails instead of the test hanging.
    release.set_value();
    auto finished = done.get_future();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto seen = finished.get();
    // Waiters that give up finish before those that wait for the release, so the outcomes are
    // sorted by number before comparing.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}}));
    // The waiters that stayed got it one after another, in arrival order.
    EXPECT_EQ(shared->value, (std::vector<int>{0, 2, 4}));
    // Free again: a bounded wait takes it at once.
    std::promise<bool> again;
    asio::co_spawn(rt.executor(), [&, shared]() -> asio::awaitable<void> {
        auto guard = co_await shared->mutex.lock_within(std::chrono::milliseconds(0));
        again.set_value(guard.has_value());
    }, asio::detached);
    EXPECT_TRUE(again.get_future().get());
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesTheTask) {
    Runtime rt;
    std::promise<std::pair<int, bool>> result;
    asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
        // Taken before the await, because the coroutine may resume on a different worker.
        const auto caller = std::this_thread::get_id();
        auto [value, other_thread] = co_await run_blocking([caller] {
            return std::pair{42, std::this_thread::get_id() != caller};
        });
        result.set_value({value, other_thread});
    }, asio::detached);
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), std::pair(42, true));
}

}  // namespace
}  // namespace vb

namespace vb {
namespace {

// Counts live copies, so a capture destroyed twice shows as a negative count.
struct LiveCount {
    static inline std::atomic<int> live{0};
    LiveCount() { ++live; }
    LiveCount(const LiveCount&) { ++live; }
    // A moved-from probe is still destroyed, so a move has to count too, or the total would end
    // one too low for each move.
    LiveCount(LiveCount&&) noexcept { ++live; }
    ~LiveCount() { --live; }
};

TEST(Runtime, BlockingWorkDestroysItsCapturesOnce) {
    {
        Runtime rt;
        std::promise<std::string> result;
        asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
            const std::string key(64, 'k');  // long enough to live on the heap
            // The probe counts the lambda's copies, while the string would be freed twice along
            // with it if the captures were destroyed twice.
            auto work = [probe = LiveCount{}, key] { return key + "!"; };
            auto text = co_await run_blocking(std::move(work));
            result.set_value(text);
        }, asio::detached);
        auto f = result.get_future();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(f.get(), std::string(64, 'k') + "!");
    }
    // Read after the scope has destroyed the runtime and the coroutine with its captures. A
    // positive count would mean a capture was left behind.
    EXPECT_EQ(LiveCount::live.load(), 0);
}

}  // namespace
}  // namespace vb
