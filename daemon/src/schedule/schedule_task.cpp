#include "schedule/schedule_task.hpp"

#include <chrono>
#include <cstdio>
#include <set>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "enforce/lock_in_force.hpp"
#include "enforce/pending_breaches.hpp"
#include "enforce/unsaved_state.hpp"
#include "eventlog/event_log.hpp"
#include "flatten/flat_gates.hpp"
#include "pal/data_dir.hpp"
#include "rules/time_windows.hpp"
#include "runtime/runtime.hpp"
#include "schedule/clock_check.hpp"
#include "schedule/clock_keeping.hpp"
#include "schedule/schedule_decisions.hpp"
#include "state/clock_file.hpp"
#include "state/readers_copy.hpp"

namespace vb {
namespace {

constexpr std::chrono::seconds cycle_pause{15};

// Drops the groups where a session shows open exposure; they are tried again
// next cycle. The sessions of every group are asked at once. Gives back the
// groups held back.
std::set<std::string> hold_back_unflat_groups(ScheduleWindows& decisions, const std::vector<std::string>& to_check,
                                              bool close_consent, const std::shared_ptr<BrokerChecks>& checks) {
    const std::set<std::string> checked(to_check.begin(), to_check.end());
    const auto sessions = read_exposures(
        [&](const std::string&, const std::string& group) { return checked.contains(group); }, close_consent, checks);
    std::set<std::string> held_back;
    for (const SessionExposure& session : sessions) {
        if (session.exposure == Exposure::open) held_back.insert(session.group);
    }
    for (const std::string& group : held_back) {
        decisions.erase(group);
        log_event("flatten", fmt::format("{}: schedule block pending until exposure is flat", group));
    }
    return held_back;
}

// A cooldown held back with its group is served in full once it takes hold,
// at the next cycle at the earliest.
asio::awaitable<void> defer_held_back_cooldowns(const DaemonContext& context, const std::set<std::string>& held_back,
                                                UnixSeconds now, std::optional<std::uint32_t> cooldown_minutes) {
    if (held_back.empty() || !cooldown_minutes || *cooldown_minutes == 0) co_return;
    const UnixSeconds next_cycle = now + static_cast<UnixSeconds>(cycle_pause.count());
    auto cooldowns = co_await context.cooldowns->edit();
    const auto saved = defer_waiting_cooldowns(*cooldowns, held_back, next_cycle, *cooldown_minutes);
    if (!saved) fmt::print(stderr, "[schedule] cooldown write failed: {}\n", saved.error().message());
}

// Called once `state.json` holds the cycle's locks: the cooldowns they carry
// have taken hold and owe no wait. Before that, a stop keeps them owed.
asio::awaitable<void> end_cooldown_waits(const DaemonContext& context, const ScheduleWindows& decisions) {
    if (decisions.empty()) co_return;
    std::set<std::string> decided;
    for (const auto& [group, window] : decisions) decided.insert(group);
    auto cooldowns = co_await context.cooldowns->edit();
    const auto saved = mark_cooldowns_taken_hold(*cooldowns, decided);
    if (!saved) fmt::print(stderr, "[schedule] cooldown write failed: {}\n", saved.error().message());
}

// With no lock in force the service's time catches up with the wall clock;
// the record of both is written when it has moved on enough to matter.
asio::awaitable<void> keep_clock(const DaemonContext& context, std::optional<ClockRecord>& written) {
    if (!co_await lock_held(context)) clock_catch_up();
    const ClockRecord now = clock_record();
    if (!clock_record_due(written, now)) co_return;
    auto saved = co_await run_blocking([&now] { return write_clock_file(clock_file_path(pal::data_dir()), now); });
    if (!saved) {
        fmt::print(stderr, "[schedule] {}\n", saved.error());
        co_return;
    }
    written = now;
}

}  // namespace

asio::awaitable<void> run_schedule_cycle(const DaemonContext& context) {
    const UnixSeconds now = clock_now();
    std::vector<TimeWindow> windows;
    std::optional<std::uint32_t> cooldown_minutes;
    {
        auto guard = co_await context.rules->mutex.lock();
        windows = context.rules->value.time_windows;
        cooldown_minutes = context.rules->value.cooldown_minutes;
    }
    const std::optional<UnixSeconds> window_end = window_release(windows, now);

    ScheduleWindows decisions;
    {
        // The cooldowns stay locked while the feed registry is read: the one
        // place two slots are held, always in this order.
        auto cooldowns = co_await context.cooldowns->read();
        std::vector<std::string> feed_groups;
        {
            auto feeds_guard = co_await context.feeds->mutex.lock();
            feed_groups = context.feeds->value.feeds.ledger().groups();
        }
        decisions = schedule_decisions(feed_groups, *cooldowns, now, window_end);
    }

    bool close_consent = false;
    {
        auto guard = co_await context.rules->mutex.lock();
        close_consent = context.rules->value.breach_action == BreachAction::close_then_block;
    }

    std::vector<std::string> to_check;
    if (!decisions.empty()) {
        auto slot = co_await context.state->read();
        to_check = groups_needing_flat_check(slot->enforcement, decisions);
    }
    if (!to_check.empty()) {
        const std::set<std::string> held_back = co_await run_blocking([&decisions, &to_check, close_consent, &context] {
            return hold_back_unflat_groups(decisions, to_check, close_consent, context.broker_checks);
        });
        co_await defer_held_back_cooldowns(context, held_back, now, cooldown_minutes);
    }

    std::optional<std::string> owner;
    {
        auto guard = co_await context.rules_owner->mutex.lock();
        owner = context.rules_owner->value;
    }

    LayerResult applied;
    {
        auto held = co_await context.state->edit();
        StateSlot& slot = *held;
        applied = co_await run_blocking_on(state_pool(), [&slot, &decisions, now, &owner] {
            return apply_schedule_locks(slot, decisions, now, owner);
        });
    }
    if (!applied) {
        fmt::print(stderr, "[schedule] reconcile failed: {}\n", applied.error());
        co_return;
    }
    co_await end_cooldown_waits(context, decisions);
}

asio::awaitable<void> schedule_reconcile_task(DaemonContext context) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    ClockReading previous = read_clocks();
    std::optional<ClockRecord> clock_written;
    while (true) {
        const ClockReading current = read_clocks();
        if (auto jump = clock_jump(previous, current)) report_clock_jump(*jump);
        previous = current;

        co_await run_schedule_cycle(context);
        co_await settle_pending_breaches(context);
        co_await retry_unsaved_state(context);
        co_await keep_clock(context, clock_written);
        // A copy that a user's program held open when its record was saved.
        co_await run_blocking([] { refresh_readers_copies(pal::data_dir()); });

        pause.expires_after(cycle_pause);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

}  // namespace vb
