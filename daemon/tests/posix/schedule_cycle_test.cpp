#include <gtest/gtest.h>

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "anchored_clock.hpp"
#include "broker_fixture.hpp"
#include "layer_env.hpp"
#include "runtime/runtime.hpp"
#include "layers/group_locks.hpp"
#include "pal/data_dir.hpp"
#include "schedule/schedule_task.hpp"
#include "state/session_store.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// Monday 14 December 2026, 09:15:30 US Eastern.
const UnixSeconds now = test::utc(2026, 12, 14, 14, 15, 30);
const UnixSeconds ten_o_clock = test::utc(2026, 12, 14, 15, 0);
const std::vector<TimeWindow> monday_morning{{1, 540, 600}};

enum class Exposure { none, flat, open, refused };  // refused: the broker refuses the sign-in

struct CycleCase {
    const char* name;
    std::vector<TimeWindow> windows;
    std::map<std::string, UnixSeconds> cooldown_ends;
    std::vector<std::string> schedule_locked_before;
    Exposure tradovate_session;
    std::map<std::string, ScheduleWindow> locked_after;  // group -> reason and release
    bool held_back;                                      // a "flatten" event for "tradovate"
    bool broker_asked;
};

DaemonContext make_context(asio::any_io_executor executor, const CycleCase& c) {
    RuleConfig rules;
    rules.time_windows = c.windows;
    CooldownTrackers cooldowns;
    for (const auto& [group, end] : c.cooldown_ends) cooldowns[group].cooldown_until = end;
    StateSlot slot;
    for (const auto& group : c.schedule_locked_before) {
        GroupLock& lock = slot.enforcement.groups[group];
        lock.schedule_locked = true;
        lock.schedule_release_at = ten_o_clock;
        lock.schedule_reason = "schedule";
        lock.owner_user_id = "user-1";
    }
    DaemonContext context;
    context.state = std::make_shared<Published<StateSlot>>(executor, std::move(slot));
    context.feeds = std::make_shared<Shared<FeedRegistry>>(executor, FeedRegistry{});
    context.broker_checks = std::make_shared<BrokerChecks>();
    context.rules = std::make_shared<Shared<RuleConfig>>(executor, rules);
    context.rules_owner = std::make_shared<Shared<std::optional<std::string>>>(executor, "user-1");
    context.cooldowns = std::make_shared<Published<CooldownTrackers>>(executor, cooldowns);
    context.stateful = std::make_shared<Shared<StatefulState>>(executor, StatefulState{});
    context.netwatch = std::make_shared<NetwatchShared>(executor);
    context.cloud_auth = std::make_shared<Published<std::optional<CloudAuth>>>(executor, std::nullopt);
    return context;
}

class ScheduleCycle : public test::BrokerFixture {
protected:
    // A live Tradovate session whose one account holds a position or not.
    void store_tradovate_session(Exposure exposure) {
        broker.route("live", "POST", "/auth/accesstokenrequest",
                     exposure == Exposure::refused ? R"([{"json":{"errorText":"Incorrect username or password"}}])"
                                                   : R"([{"json":{"accessToken":"T"}}])");
        broker.route("live", "GET", "/account/list", R"([{"json":[{"id":7,"name":"A7"}]}])");
        broker.route("live", "GET", "/position/list",
                     exposure == Exposure::open ? R"([{"json":[{"accountId":7,"contractId":3,"netPos":1}]}])"
                                                : R"([{"json":[]}])");
        broker.route("live", "GET", "/order/list", R"([{"json":[]}])");
        store_session("tradovate/bob", PasswordAuth{TradovateCreds{"bob", "pw", "app", "1.0", 8, "sec", "dev", false}},
                      SessionOrigin::confirmed, "user-1");
    }
};

TEST_F(ScheduleCycle, LocksFollowWindowsCooldownsAndFlatPositions) {
    const CycleCase cases[] = {
        {"a window alone locks tradovate", monday_morning, {}, {}, Exposure::none,
         {{"tradovate", {"schedule", ten_o_clock}}}, false, false},
        {"a cooldown locks its group", {}, {{"ninjatrader", now + 300}}, {}, Exposure::none,
         {{"ninjatrader", {"cooldown", now + 300}}}, false, false},
        {"a flat session lets the lock in", monday_morning, {}, {}, Exposure::flat,
         {{"tradovate", {"schedule", ten_o_clock}}}, false, true},
        {"an open position holds a new lock back", monday_morning, {}, {}, Exposure::open, {}, true, true},
        {"a session that cannot sign in holds nothing back", monday_morning, {}, {}, Exposure::refused,
         {{"tradovate", {"schedule", ten_o_clock}}}, false, true},
        {"a lock in force stays despite an open position", monday_morning, {}, {"tradovate"}, Exposure::open,
         {{"tradovate", {"schedule", ten_o_clock}}}, false, false},
        {"a cooldown after the window extends a lock in force", monday_morning, {{"tradovate", ten_o_clock + 60}},
         {"tradovate"}, Exposure::open, {{"tradovate", {"cooldown", ten_o_clock + 60}}}, false, false},
        {"a window that closed before its end keeps the lock", {}, {}, {"tradovate"}, Exposure::open,
         {{"tradovate", {"schedule", ten_o_clock}}}, false, false},
    };
    for (const auto& c : cases) {
        // A fresh machine for every case; the broker is shared.
        test::LayerEnv env{"schedule-cycle"};
        test::AnchoredClock clock{now};
        Runtime runtime;
        const DaemonContext context = make_context(runtime.executor(), c);
        if (c.tradovate_session != Exposure::none) store_tradovate_session(c.tradovate_session);
        const std::size_t asked_before = broker.requests().size();
        asio::co_spawn(runtime.executor(), run_schedule_cycle(context), asio::use_future).get();

        std::map<std::string, ScheduleWindow> locked;
        for (const auto& [group, lock] : context.state->snapshot()->enforcement.groups) {
            if (!lock.schedule_locked) continue;
            locked[group] = {lock.schedule_reason.value_or(""), lock.schedule_release_at.value_or(0)};
            EXPECT_EQ(lock.owner_user_id, "user-1") << c.name;
        }
        ASSERT_EQ(locked.size(), c.locked_after.size()) << c.name;
        for (const auto& [group, window] : c.locked_after) {
            EXPECT_EQ(locked[group].reason, window.reason) << c.name << ": " << group;
            EXPECT_EQ(locked[group].end, window.end) << c.name << ": " << group;
        }
        const auto written = events();
        const bool held_back =
            std::count(written.begin(), written.end(),
                       std::pair<std::string, std::string>{"flatten", "tradovate: schedule block pending until exposure is flat"}) == 1;
        EXPECT_EQ(held_back, c.held_back) << c.name;
        EXPECT_EQ(broker.requests().size() > asked_before, c.broker_asked) << c.name;
    }
}

// However long the broker keeps answering that a position is open, the new
// lock waits; it takes hold in the first cycle that finds the group flat.
TEST_F(ScheduleCycle, AnOpenPositionHoldsANewLockBackUntilItIsFlat) {
    CycleCase c{"open position", monday_morning, {}, {}, Exposure::open, {}, true, true};
    test::LayerEnv env{"schedule-cycle-wait"};
    test::AnchoredClock clock{now};
    Runtime runtime;
    const DaemonContext context = make_context(runtime.executor(), c);
    const auto locked = [&] {
        const auto slot = context.state->snapshot();
        const auto tradovate = slot->enforcement.groups.find("tradovate");
        return tradovate != slot->enforcement.groups.end() && tradovate->second.schedule_locked;
    };
    store_tradovate_session(Exposure::open);
    for (int cycle = 0; cycle < 3; ++cycle) {
        asio::co_spawn(runtime.executor(), run_schedule_cycle(context), asio::use_future).get();
        EXPECT_FALSE(locked()) << "cycle " << cycle;
    }
    const auto written = events();
    EXPECT_EQ(std::count(written.begin(), written.end(),
                         std::pair<std::string, std::string>{"flatten", "tradovate: schedule block pending until exposure is flat"}),
              3);

    store_tradovate_session(Exposure::flat);
    asio::co_spawn(runtime.executor(), run_schedule_cycle(context), asio::use_future).get();
    EXPECT_TRUE(locked());
}

// A cooldown held back owes its minutes in `cooldowns.json`, so a stop does
// not end it; once the cycle finds the group flat and its lock is saved, it
// owes them no more.
TEST_F(ScheduleCycle, AHeldBackCooldownOwesItsMinutesUntilItsLockIsSaved) {
    CycleCase c{"open position", {}, {{"tradovate", now + 60}}, {}, Exposure::open, {}, true, true};
    test::LayerEnv env{"schedule-cycle-cooldown"};
    test::AnchoredClock clock{now};
    Runtime runtime;
    DaemonContext context = make_context(runtime.executor(), c);
    RuleConfig rules;
    rules.cooldown_minutes = 10;
    context.rules = std::make_shared<Shared<RuleConfig>>(runtime.executor(), rules);
    const auto owed = [&] { return load_cooldowns(pal::data_dir()).at("tradovate").waiting_minutes; };

    store_tradovate_session(Exposure::open);
    asio::co_spawn(runtime.executor(), run_schedule_cycle(context), asio::use_future).get();
    EXPECT_EQ(owed(), 10u);
    store_tradovate_session(Exposure::flat);
    asio::co_spawn(runtime.executor(), run_schedule_cycle(context), asio::use_future).get();
    const auto slot = context.state->snapshot();
    const GroupLock& lock = slot->enforcement.groups.at("tradovate");
    EXPECT_TRUE(lock.schedule_locked);
    EXPECT_EQ(lock.schedule_release_at, now + 15 + 600);
    EXPECT_EQ(owed(), std::nullopt);
}

}  // namespace
}  // namespace vb
