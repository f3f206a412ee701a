#include <gtest/gtest.h>

#include <atomic>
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
            if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            co_await t.async_wait(asio::use_awaitable);  // hold the lock across an await
            shared->value += 1;
            inside.fetch_sub(1);
            if (finished.fetch_add(1) + 1 == tasks) all_done.set_value();
        }, asio::detached);
    }
    ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(shared->value, tasks);
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesTheTask) {
    Runtime rt;
    std::promise<std::pair<int, bool>> result;
    asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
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
    LiveCount(LiveCount&&) noexcept { ++live; }
    ~LiveCount() { --live; }
};

TEST(Runtime, BlockingWorkDestroysItsCapturesOnce) {
    {
        Runtime rt;
        std::promise<std::string> result;
        asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
            const std::string key(64, 'k');  // long enough to live on the heap
            auto work = [probe = LiveCount{}, key] { return key + "!"; };
            auto text = co_await run_blocking(std::move(work));
            result.set_value(text);
        }, asio::detached);
        auto f = result.get_future();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(f.get(), std::string(64, 'k') + "!");
    }
    EXPECT_EQ(LiveCount::live.load(), 0);
}

}  // namespace
}  // namespace vb
