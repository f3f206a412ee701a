#include "schedule/schedule_task.hpp"

#include <chrono>
#include <cstdio>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "flatten/pre_block_flatten.hpp"
#include "runtime/runtime.hpp"
#include "schedule/clock_check.hpp"
#include "schedule/schedule_decisions.hpp"
#include "schedule/time_windows.hpp"
#include "state/feed_helpers.hpp"
#include "state/session_store.hpp"
#include "tradovate/broker_group.hpp"

namespace vb {
namespace {

constexpr std::chrono::seconds cycle_pause{15};

// Every stored session of the group is confirmed flat (also when there is
// none). All of them are asked, so each readies itself for the block.
bool group_confirmed_flat(const std::string& group, bool close_consent) {
    bool flat = true;
    for (const auto& [key, stored] : list_sessions()) {
        if (auth_group(stored.auth) != group) continue;
        if (!pre_block_flatten(key, stored.auth, close_consent)) flat = false;
    }
    return flat;
}

// Drops the groups whose positions are not confirmed flat; they are tried
// again next cycle.
void hold_back_unflat_groups(ScheduleWindows& decisions, const std::vector<std::string>& to_check, bool close_consent) {
    for (const std::string& group : to_check) {
        if (group_confirmed_flat(group, close_consent)) continue;
        decisions.erase(group);
        log_event("flatten", fmt::format("{}: schedule block pending until exposure is flat", group));
    }
}

}  // namespace

asio::awaitable<void> run_schedule_cycle(const DaemonContext& context) {
    const UnixSeconds now = clock_now();
    std::vector<TimeWindow> windows;
    {
        auto guard = co_await context.rules->mutex.lock();
        windows = context.rules->value.time_windows;
    }
    const std::optional<UnixSeconds> window_end = window_release(windows, now);

    ScheduleWindows decisions;
    {
        // The cooldowns stay locked while the feed registry is read: the one
        // place two slots are held, always in this order.
        auto cooldowns_guard = co_await context.cooldowns->mutex.lock();
        std::vector<std::string> feed_groups;
        {
            auto feeds_guard = co_await context.feeds->mutex.lock();
            feed_groups = feed_group_keys(context.feeds->value.feeds);
        }
        decisions = schedule_decisions(feed_groups, context.cooldowns->value, now, window_end);
    }

    bool close_consent = false;
    {
        auto guard = co_await context.rules->mutex.lock();
        close_consent = context.rules->value.breach_action == BreachAction::close_then_block;
    }

    if (!decisions.empty()) {
        std::vector<std::string> to_check;
        {
            auto guard = co_await context.state->mutex.lock();
            to_check = groups_needing_flat_check(context.state->value.enforcement, decisions);
        }
        if (!to_check.empty()) {
            co_await run_blocking([&decisions, &to_check, close_consent] {
                hold_back_unflat_groups(decisions, to_check, close_consent);
            });
        }
    }

    std::optional<std::string> owner;
    {
        auto guard = co_await context.rules_owner->mutex.lock();
        owner = context.rules_owner->value;
    }

    auto guard = co_await context.state->mutex.lock();
    auto& slot = context.state->value;
    auto applied = co_await run_blocking([&slot, &decisions, now, &owner] {
        return apply_schedule_locks(slot, decisions, now, owner);
    });
    if (!applied) fmt::print(stderr, "[schedule] reconcile failed: {}\n", applied.error());
}

asio::awaitable<void> schedule_reconcile_task(DaemonContext context) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    ClockReading previous = read_clocks();
    while (true) {
        const ClockReading current = read_clocks();
        if (auto jump = clock_jump(previous, current)) report_clock_jump(*jump);
        previous = current;

        co_await run_schedule_cycle(context);

        pause.expires_after(cycle_pause);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

}  // namespace vb
