/*
 * Runs single enforcement steps over in-memory records and checks what each leaves behind: the
 * group's lock, the logged event, the printed line, and the saved cooldowns and statistics. A test
 * builds a `BreachSandbox`, puts figures in with `session()` or `change_session()`, then calls
 * `enforce()`, which runs `enforce_group_rules` to its end as after a poll. Results are read from
 * the state's snapshot, the event database or the files in the sandbox directory. The clock is
 * anchored at a fixed moment and tests move it themselves, so release times can be compared
 * exactly.
 */
#include "enforce/breach_handler.hpp"

#include <filesystem>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "anchored_clock.hpp"
#include "eventlog/event_log.hpp"
#include "layer_env.hpp"
#include "layers/group_locks.hpp"
#include "runtime/runtime.hpp"
#include "scripted_http.hpp"
#include "sqlite3.h"
#include "state/stateful_store.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// Wednesday 16 December 2026, 10:00 US Eastern; the next 17:00 boundary is
// the same day's.
const UnixSeconds now = test::utc(2026, 12, 16, 15);
// 22:00 UTC is 17:00 US Eastern in December, when the offset is five hours. The weekly boundary is
// the same hour on Friday the 18th.
const UnixSeconds daily_release = test::utc(2026, 12, 16, 22);
const UnixSeconds weekly_release = test::utc(2026, 12, 18, 22);

// One session of a broker without a broker-side check ("rithmic"), so every
// breach latches at once and no broker call is made.
class BreachSandbox {
public:
    // The environment and the clock are set up before the runtime and the records exist, so
    // nothing in the sandbox starts out on the real directories or time. A test can pass in a
    // state that already holds locks, which is moved into the published record.
    explicit BreachSandbox(RuleConfig rules, StateSlot slot = {}) : env("breach"), clock(now) {
        ::setenv("VELBROOK_MACHINE_KEY_FILE", env.path("machine.key").c_str(), 1);
        const auto executor = runtime.executor();
        context.state = std::make_shared<Published<StateSlot>>(executor, std::move(slot));
        context.feeds = std::make_shared<Shared<FeedRegistry>>(executor, FeedRegistry{});
        context.broker_checks = std::make_shared<BrokerChecks>();
        context.rules = std::make_shared<Shared<RuleConfig>>(executor, std::move(rules));
        // The owner of the rules. A lock that a breach creates carries this id as its owner, and
        // the cloud relay it owes is filed under it.
        context.rules_owner = std::make_shared<Shared<std::optional<std::string>>>(executor, "user-1");
        context.cooldowns = std::make_shared<Published<CooldownTrackers>>(executor, CooldownTrackers{});
        context.stateful = std::make_shared<Shared<StatefulState>>(executor, StatefulState{});
        context.netwatch = std::make_shared<NetwatchShared>(executor);
        context.cloud_auth = std::make_shared<Published<std::optional<CloudAuth>>>(executor, std::nullopt);
    }

    // The session's figures, its one account's among them, as its poll at
    // `read_at` found them.
    void session(double realized, std::uint32_t trades, UnixSeconds read_at = now) {
        // Reaches into the shared record without taking its guard. That relies on being called
        // between steps, when `enforce()` has already returned, and not while one is running.
        FeedMap& feeds = context.feeds->value.feeds;
        // The entry is created only the first time, so a later call changes the listed figures and
        // leaves the rest of the entry alone.
        if (feeds.find("rithmic/alice") == feeds.end()) feeds.insert_or_assign("rithmic/alice", FeedEntry{});
        change_session([&](FeedEntry& entry) {
            entry.figures_read_at = read_at;
            entry.broker = "rithmic";
            entry.realized_pnl = realized;
            entry.trade_count = trades;
            // The balance follows the result from a base of 10000: a realized loss of 500 gives
            // 9500.
            entry.accounts = {AccountSnapshot{7, "A7", 10000 + realized, realized, "rithmic/alice", "rithmic", false}};
            entry.account_results = {AccountResults{7, realized, 0}};
        });
    }

    template <class Change>
    void change_session(Change change) {
        // Edits the entry through the feed map's own `change`. `session()` has to come first,
        // since that is what creates the entry.
        context.feeds->value.feeds.change("rithmic/alice", change);
    }

    // One enforcement step after a poll that read the broker at `read_at`.
    void enforce(UnixSeconds read_at = now) {
        // Blocking on `get()` keeps `polling`, a local, alive until the coroutine has finished
        // with it, and brings any exception from the step into the test. It must be called from
        // outside the runtime's own threads, as the tests do.
        const PollingSession polling{client, "https://rest.test/v1", "TOK", {7}, "rithmic", "rithmic/alice", read_at};
        asio::co_spawn(runtime.executor(), enforce_group_rules(context, polling), asio::use_future).get();
    }

    // Returns a copy, because the snapshot it reads from is released at the end of the expression.
    // `at` throws if the group has no entry, so tests that expect no lock look the group up
    // themselves.
    GroupLock lock() const { return context.state->snapshot()->enforcement.groups.at("rithmic"); }

    std::vector<std::tuple<std::string, std::string, double, std::string>> breach_events() const {
        std::vector<std::tuple<std::string, std::string, double, std::string>> rows;
        // Events reach the database through a separate write, so those still waiting have to be
        // written before the query, or a breach just logged could be missing. The wait is limited
        // to 30 s.
        if (!write_logged_events(std::chrono::seconds(30))) return rows;
        sqlite3* db = nullptr;
        if (sqlite3_open((env.path("ProgramData") / "Velbrook" / "events.db").c_str(), &db) != SQLITE_OK) return rows;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT kind, detail, pnl, rule_id FROM events WHERE kind='rule_breach' ORDER BY id", -1, &stmt, nullptr);
        // `stmt` stays null if the query could not be prepared, which skips the loop, and
        // finalizing a null statement does nothing.
        while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
            // The text is copied into strings at once, because SQLite's column pointers are valid
            // only until the next step or the finalize.
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_double(stmt, 2),
                              reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
        }
        // Finalized before the close, since `sqlite3_close` refuses to close a connection that
        // still has open statements.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    // The order of these members matters: they are destroyed from last to first, so the context
    // goes before the runtime whose executor its records use, and the clock and directories
    // outlive both.
    test::LayerEnv env;
    test::AnchoredClock clock;
    test::ScriptedClient client;
    Runtime runtime;
    DaemonContext context;
};

// The limit is given as a positive amount and compared with a negative result: a limit of 500 is
// reached at exactly -500.
RuleConfig loss_limit(double limit) {
    RuleConfig rules;
    rules.active = true;
    rules.loss_limit = limit;
    return rules;
}

RuleConfig cooldown_of(std::uint32_t minutes) {
    RuleConfig rules;
    rules.active = true;
    rules.cooldown_minutes = minutes;
    return rules;
}

RuleConfig weekly_loss_limit(double limit) {
    RuleConfig rules;
    rules.active = true;
    rules.weekly_loss_limit = limit;
    return rules;
}

// The session's one account, holding a lot, whose balance of 10000 the
// first step anchors as the week's start.
void anchor_week(BreachSandbox& sandbox) {
    sandbox.session(0, 1);
    // Replaces the account figures that `session()` just wrote with ones whose last value is an
    // open lot, so that `lose()` has a lot to close.
    sandbox.change_session([](FeedEntry& entry) {
        entry.accounts = {AccountSnapshot{7, "A7", 10000, 0, "rithmic/alice", "rithmic", false}};
        entry.account_results = {AccountResults{7, 0, 0, std::nullopt, false, 1}};
    });
    // This step has to run before any loss is put in. If the first balance seen were 9650, the
    // week would start there and a loss of 350 would not count.
    sandbox.enforce();
}

// A trading loss of the day on the anchored account, its lot closed and its
// balance with it.
void lose(BreachSandbox& sandbox, double loss) {
    // Sets the figures but runs no step, which is left to the caller. The loss is taken from the
    // base of 10000, so calling it twice replaces the first loss rather than adding to it.
    sandbox.change_session([&](FeedEntry& entry) {
        entry.realized_pnl = -loss;
        entry.accounts[0].balance = 10000 - loss;
        entry.account_results = {AccountResults{7, -loss, 0}};
    });
}

// A result of exactly -500 against a limit of 500 must lock. The breach then shows in four places
// that have to agree: the group's lock, the relay owed to the cloud, the printed line and the
// logged event.
TEST(BreachHandler, LossAtTheLimitLatchesUntilTheDailyBoundaryAndIsRecorded) {
    BreachSandbox sandbox(loss_limit(500));
    sandbox.session(-500, 4);
    testing::internal::CaptureStderr();
    sandbox.enforce();
    const std::string printed = testing::internal::GetCapturedStderr();

    // Binding the returned copy to a const reference extends its life to the end of the test. It
    // stays as it was after the first step.
    const GroupLock& lock = sandbox.lock();
    EXPECT_EQ(lock.breach_release_at, daily_release);
    EXPECT_EQ(lock.breach_key, "daily_loss");
    EXPECT_EQ(lock.owner_user_id, "user-1");
    EXPECT_EQ(sandbox.context.state->snapshot()->enforcement.cloud_relays_owed.at("user-1").until, daily_release);
    // The same text is expected in the printed line and in the event's detail, so a change of its
    // format has to be made here once for both.
    const std::string detail = "group=rithmic, pnl=-500, trades=4, contracts=0, symbol=0, positions=0, weekly=-500, streak=0, psi=100";
    EXPECT_NE(printed.find("[poller] rule breached (daily_loss: " + detail + ") — block applied\n"), std::string::npos) << printed;
    EXPECT_EQ(sandbox.breach_events(), (std::vector<std::tuple<std::string, std::string, double, std::string>>{
                                           {"rule_breach", detail, -500, "daily_loss"}}));
    EXPECT_TRUE(sandbox.client.requests.empty());

    // The same breach found again changes nothing and records nothing.
    testing::internal::CaptureStderr();
    sandbox.enforce();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("rule breached"), std::string::npos);
    EXPECT_EQ(sandbox.breach_events().size(), 1u);
}

// A poll that read the broker just before 17:00 and is enforced just after
// holds the ended day's loss: it must not lock the new day; nor may another
// session's poll read after 17:00, while this session's loss was read before.
// Weekly figures read that day still belong to the running week.
TEST(BreachHandler, FiguresOfAnEndedTradingPeriodLockNothing) {
    struct Case {
        std::string name;
        UnixSeconds loss_read_at;
        UnixSeconds poll_read_at;
        UnixSeconds enforced_at;
        // The release time the lock should have, or empty when no lock may be made. It also
        // decides whether one event or none is expected.
        std::optional<UnixSeconds> release;
    };
    // One second on either side of 17:00, the narrowest gap that still puts the reading and the
    // enforcement in different trading days.
    const UnixSeconds before = daily_release - 1;
    const UnixSeconds after = daily_release + 1;
    const std::vector<Case> cases{
        {"read and enforced before the boundary", before, before, before, daily_release},
        {"read before, enforced after the boundary", before, before, after, std::nullopt},
        {"loss read before, another poll read after", before, after, after, std::nullopt},
        {"read and enforced after the boundary", after, after, after, test::utc(2026, 12, 17, 22)},
    };
    for (const auto& c : cases) {
        BreachSandbox sandbox(loss_limit(500));
        sandbox.session(-650, 1, c.loss_read_at);
        // The clock moves only after the figures are in, as it would between a poll and its
        // enforcement. The reading times are passed explicitly and do not follow the clock.
        sandbox.clock.set(c.enforced_at);
        sandbox.enforce(c.poll_read_at);
        const auto slot = sandbox.context.state->snapshot();
        const auto& groups = slot->enforcement.groups;
        const auto lock = groups.find("rithmic");
        // A missing group and a group without a breach release both count as not locked, so the
        // group is searched for instead of going through `lock()`, which would throw.
        EXPECT_EQ(lock == groups.end() ? std::nullopt : lock->second.breach_release_at, c.release) << c.name;
        EXPECT_EQ(sandbox.breach_events().size(), c.release ? 1u : 0u) << c.name;
    }

    // The counterpart to the cases above. A weekly loss of 350 read a second before 17:00 and
    // enforced a second after still locks, because Wednesday's boundary ends the day and not the
    // week.
    BreachSandbox weekly(weekly_loss_limit(300));
    anchor_week(weekly);
    lose(weekly, 350);
    weekly.clock.set(daily_release + 1);
    weekly.enforce(daily_release - 1);
    EXPECT_EQ(weekly.lock().breach_release_at, weekly_release);
}

// The first step anchors the week at 10000 and must not lock by itself. The balance then falls to
// 9650, and a loss of 350 passes the weekly limit of 300.
TEST(BreachHandler, WeeklyLossLatchesUntilTheWeeklyBoundary) {
    BreachSandbox sandbox(weekly_loss_limit(300));
    anchor_week(sandbox);
    EXPECT_FALSE(breach_lock_active(sandbox.context.state->snapshot()->enforcement, "rithmic"));
    lose(sandbox, 350);
    sandbox.enforce();
    EXPECT_EQ(sandbox.lock().breach_key, "weekly_loss");
    EXPECT_EQ(sandbox.lock().breach_release_at, weekly_release);
}

// The group is already locked for its number of trades when a loss of 150 passes the limit of 100.
// The running lock keeps its key, the new breach is stored beside it as pending, and no event is
// logged for it.
TEST(BreachHandler, ABreachOfAnotherRuleWhileLockedIsRecordedAsPending) {
    StateSlot slot;
    GroupLock& locked = slot.enforcement.groups["rithmic"];
    locked.breach_release_at = daily_release;
    locked.breach_key = "max_trades";
    BreachSandbox sandbox(loss_limit(100), std::move(slot));
    sandbox.session(-150, 2);
    sandbox.enforce();
    EXPECT_EQ(sandbox.lock().breach_key, "max_trades");
    EXPECT_EQ(sandbox.lock().pending_breach_key, "daily_loss");
    EXPECT_EQ(sandbox.lock().pending_breach_release_at, daily_release);
    EXPECT_TRUE(sandbox.breach_events().empty());
}

// The loss of 200 is past the limit of 100, yet inactive rules leave no entry for the group. The
// loss streak and the cooldown are kept up regardless.
TEST(BreachHandler, InactiveRulesBreachNothingButKeepTheStatistics) {
    RuleConfig rules = loss_limit(100);
    rules.active = false;
    rules.cooldown_minutes = 15;
    BreachSandbox sandbox(rules);
    sandbox.session(-10, 1);
    // The first step sees an open lot and a result of -10. The second sees no lot and -200, and
    // that change is what counts as one losing trade.
    sandbox.change_session([](FeedEntry& entry) {
        entry.accounts = {AccountSnapshot{7, "A7", 10000, -10, "rithmic/alice", "rithmic", false}};
        entry.account_results = {AccountResults{7, -10, 0, std::nullopt, false, 1}};
    });
    sandbox.enforce();
    // The lot closed at a loss, its cash result read before the broker lists
    // its fills.
    sandbox.change_session([](FeedEntry& entry) {
        entry.realized_pnl = -200;
        entry.account_results = {AccountResults{7, -200, 0}};
    });
    sandbox.enforce();

    EXPECT_FALSE(sandbox.context.state->snapshot()->enforcement.groups.contains("rithmic"));
    const GroupStateful& stats = sandbox.context.stateful->value.accounts.at("live/7");
    EXPECT_EQ(stats.loss_streak, 1u);
    EXPECT_EQ(stats.last_realized, -200);
    // The cooldown runs from the anchored time: 15 minutes, or 900 seconds, after `now`.
    EXPECT_EQ(sandbox.context.cooldowns->snapshot()->at("rithmic").cooldown_until, now + 15 * 60);
}

// A loss is marked seen only once its cooldown is saved: while the cooldown
// cannot be written, each poll sees the loss again (the streak counts it
// once) and tries the write again.
TEST(BreachHandler, ALossIsSeenOnlyOnceItsCooldownIsSaved) {
    BreachSandbox sandbox(cooldown_of(15));
    anchor_week(sandbox);
    const auto cooldowns_file = sandbox.env.path("ProgramData") / "Velbrook" / "cooldowns.json";
    std::filesystem::create_directories(cooldowns_file / "blocking");  // the rename onto it fails
    lose(sandbox, 200);
    // Two polls, to show that the failure repeats: each one must print the error again and leave
    // the last result at the anchored 0, in memory and on disk alike.
    for (int poll = 0; poll < 2; ++poll) {
        testing::internal::CaptureStderr();
        sandbox.enforce();
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("[poller] cooldown write failed for rithmic: "), std::string::npos) << printed;
        EXPECT_EQ(sandbox.context.stateful->value.accounts.at("live/7").last_realized, 0) << poll;
        EXPECT_EQ(load_stateful().accounts.at("live/7").last_realized, 0) << poll;
        EXPECT_TRUE(sandbox.context.cooldowns->snapshot()->at("rithmic").unsaved) << "held in memory meanwhile";
    }

    std::filesystem::remove_all(cooldowns_file);
    sandbox.enforce();
    // The clock has not moved, so the retried cooldown still ends 15 minutes after `now`. The
    // streak is 1 although three steps have met the same loss.
    EXPECT_EQ(load_cooldowns(cooldowns_file.parent_path()).at("rithmic").cooldown_until, now + 15 * 60);
    const GroupStateful stored = load_stateful().accounts.at("live/7");
    EXPECT_EQ(stored.last_realized, -200);
    EXPECT_EQ(stored.loss_streak, 1u);
}

// The streak a loss adds is held in memory when stateful.json cannot be
// written, and the next poll writes it, though it finds nothing new.
TEST(BreachHandler, AStreakThatCouldNotBeSavedIsSavedAtTheNextPoll) {
    BreachSandbox sandbox(cooldown_of(15));
    anchor_week(sandbox);
    const auto stateful_file = sandbox.env.path("ProgramData") / "Velbrook" / "stateful.json";
    // The anchoring step may already have written this file, and a directory of the same name
    // cannot be created while it is there.
    std::filesystem::remove(stateful_file);
    std::filesystem::create_directories(stateful_file / "blocking");  // the rename onto it fails
    lose(sandbox, 200);
    testing::internal::CaptureStderr();
    sandbox.enforce();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[stateful] stateful.json not written: "), std::string::npos) << printed;
    EXPECT_EQ(sandbox.context.stateful->value.accounts.at("live/7").loss_streak, 1u) << "held in memory meanwhile";

    std::filesystem::remove_all(stateful_file);
    // No figures change between the two steps, so this write can only come from the earlier one
    // that failed.
    sandbox.enforce();
    // Checked first because `at` would throw on a missing account and hide the real reason for the
    // failure.
    ASSERT_TRUE(load_stateful().accounts.contains("live/7"));
    const GroupStateful stored = load_stateful().accounts.at("live/7");
    EXPECT_EQ(stored.last_realized, -200);
    EXPECT_EQ(stored.loss_streak, 1u);
}

// The step is run for "rithmic", whose own session is flat. The "ninjatrader" feed holds a fresh
// loss of 500 against a limit of 100, so its pending breach would have every reason to latch, but
// it must stay pending until that group is polled itself.
TEST(BreachHandler, APendingBreachOfAnotherGroupWaitsForThatGroupsOwnPoller) {
    StateSlot slot;
    GroupLock& pending = slot.enforcement.groups["ninjatrader"];
    pending.pending_breach_release_at = daily_release;
    pending.pending_breach_key = "daily_loss";
    BreachSandbox sandbox(loss_limit(100), std::move(slot));
    sandbox.session(0, 0);
    FeedEntry other;
    other.broker = "ninjatrader";
    other.figures_read_at = now;
    other.realized_pnl = -500;
    other.accounts = {AccountSnapshot{8, "A8", 9500, -500, "ninjatrader/bob", "ninjatrader", false}};
    other.account_results = {AccountResults{8, -500, 0}};
    sandbox.context.feeds->value.feeds.insert_or_assign("ninjatrader/bob", other);
    sandbox.enforce();
    // Read from the snapshot directly, since `lock()` looks only at "rithmic".
    const GroupLock lock = sandbox.context.state->snapshot()->enforcement.groups.at("ninjatrader");
    EXPECT_EQ(lock.pending_breach_key, "daily_loss");
    // No release time means the breach has not become a lock, while its pending key is still in
    // place.
    EXPECT_FALSE(lock.breach_release_at.has_value());
}

}  // namespace
}  // namespace vb
