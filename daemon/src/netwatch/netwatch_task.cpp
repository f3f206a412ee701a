#include "netwatch/netwatch_task.hpp"

#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "netwatch/api_addresses.hpp"
#include "netwatch/connection_snapshot.hpp"
#include "pal/tcp_table.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

constexpr std::chrono::milliseconds tick_pause{500};
constexpr int ticks_between_refreshes = 60;

}  // namespace

asio::awaitable<void> netwatch_task(std::shared_ptr<NetwatchShared> shared) {
    const std::uint32_t own_pid = pal::current_process_id();
    const TrafficReading reading = available_traffic_reading();
    if (reading == TrafficReading::owners_only) {
        fmt::print(stderr, "[netwatch] per-connection statistics unavailable; watching connection owners only\n");
    }
    ConnectionSnapshot current;
    StatisticsEnabled enabled;
    co_await refresh_watched_addresses(*shared);
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int ticks = 0;; ++ticks) {
        if (ticks >= ticks_between_refreshes) {
            co_await refresh_watched_addresses(*shared);
            ticks = 0;
        }
        std::vector<std::uint32_t> watched;
        {
            auto guard = co_await shared->watched_addresses.mutex.lock();
            watched = shared->watched_addresses.value;
        }
        if (!watched.empty()) {
            ConnectionSnapshot next = read_connection_snapshot(watched, enabled, own_pid, reading);
            if (snapshot_changed(current, next)) shared->changes.raise();
            current = std::move(next);
        }
        pause.expires_after(tick_pause);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

}  // namespace vb
