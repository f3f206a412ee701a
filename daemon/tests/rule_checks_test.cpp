#include "enforce/rule_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "test_time.hpp"

namespace vb {
namespace {

using Keys = std::vector<std::string>;

RuleConfig active_rules() {
    RuleConfig rules;
    rules.active = true;
    return rules;
}

TEST(RuleChecks, EachRuleBreachesInclusivelyAndZeroCountLimitsNever) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*set_rule)(RuleConfig&);
        void (*set_figures)(GroupFigures&);
        Keys expected;
    };
    const Case cases[] = {
        {"loss at the limit", [](RuleConfig& r) { r.loss_limit = 500; }, [](GroupFigures& f) { f.totals.day_pnl = -500; }, {"daily_loss"}},
        {"loss a cent short", [](RuleConfig& r) { r.loss_limit = 500; }, [](GroupFigures& f) { f.totals.day_pnl = -499.99; }, {}},
        {"loss limit of 0", [](RuleConfig& r) { r.loss_limit = 0; }, [](GroupFigures& f) { f.totals.day_pnl = -1000; }, {}},
        {"NaN result", [](RuleConfig& r) { r.loss_limit = 500; }, [](GroupFigures& f) { f.totals.day_pnl = nan; }, {}},
        {"profit target reached", [](RuleConfig& r) { r.profit_target = 300; }, [](GroupFigures& f) { f.totals.day_pnl = 300; }, {"profit_target"}},
        {"10th trade of 10", [](RuleConfig& r) { r.max_trades = 10; }, [](GroupFigures& f) { f.totals.trades = 10; }, {"max_trades"}},
        {"9th trade of 10", [](RuleConfig& r) { r.max_trades = 10; }, [](GroupFigures& f) { f.totals.trades = 9; }, {}},
        {"max trades 0", [](RuleConfig& r) { r.max_trades = 0; }, [](GroupFigures& f) { f.totals.trades = 50; }, {}},
        {"contracts", [](RuleConfig& r) { r.max_contracts = 3; }, [](GroupFigures& f) { f.totals.contracts = 3; }, {"max_contracts"}},
        {"one symbol", [](RuleConfig& r) { r.max_contracts_symbol = 2; }, [](GroupFigures& f) { f.totals.contracts_one_symbol = 2; }, {"max_contracts_symbol"}},
        {"open positions", [](RuleConfig& r) { r.max_open_positions = 1; }, [](GroupFigures& f) { f.totals.open_positions = 1; }, {"max_open_positions"}},
        {"weekly loss", [](RuleConfig& r) { r.weekly_loss_limit = 1000; }, [](GroupFigures& f) { f.week_pnl = -1000; }, {"weekly_loss"}},
        {"weekly target", [](RuleConfig& r) { r.weekly_profit_target = 800; }, [](GroupFigures& f) { f.week_pnl = 900; }, {"weekly_profit_target"}},
        {"loss streak", [](RuleConfig& r) { r.max_consecutive_losses = 3; }, [](GroupFigures& f) { f.loss_streak = 3; }, {"max_consecutive_losses"}},
        {"score at threshold", [](RuleConfig& r) { r.psi_below = 40; }, [](GroupFigures& f) { f.totals.lowest_discipline_score = 40; }, {"psi_below"}},
        {"score above threshold", [](RuleConfig& r) { r.psi_below = 40; }, [](GroupFigures& f) { f.totals.lowest_discipline_score = 41; }, {}},
        {"score threshold 0", [](RuleConfig& r) { r.psi_below = 0; }, [](GroupFigures& f) { f.totals.lowest_discipline_score = 0; }, {}},
        {"no rule set", [](RuleConfig&) {}, [](GroupFigures& f) { f.totals.day_pnl = -1e9; f.totals.trades = 1000; }, {}},
    };
    for (const auto& c : cases) {
        RuleConfig rules = active_rules();
        c.set_rule(rules);
        GroupFigures figures;
        c.set_figures(figures);
        EXPECT_EQ(breached_rule_keys(rules, figures), c.expected) << c.name;
    }
}

TEST(RuleChecks, SeveralBreachesComeInTheFixedOrder) {
    RuleConfig rules = active_rules();
    rules.psi_below = 50;
    rules.max_trades = 5;
    rules.loss_limit = 100;
    rules.weekly_loss_limit = 200;
    GroupFigures figures;
    figures.totals.day_pnl = -150;
    figures.totals.trades = 7;
    figures.totals.lowest_discipline_score = 20;
    figures.week_pnl = -250;
    EXPECT_EQ(breached_rule_keys(rules, figures), (Keys{"daily_loss", "max_trades", "weekly_loss", "psi_below"}));
}

TEST(RuleChecks, OnlyTheTwoWeeklyKeysAreWeekly) {
    EXPECT_TRUE(is_weekly_breach_key("weekly_loss"));
    EXPECT_TRUE(is_weekly_breach_key("weekly_profit_target"));
    EXPECT_FALSE(is_weekly_breach_key("daily_loss"));
    EXPECT_FALSE(is_weekly_breach_key("max_consecutive_losses"));
}

TEST(RuleChecks, BreachDetailPrintsShortestMoneyAndWholeScore) {
    GroupFigures figures;
    figures.totals.day_pnl = -512.5;
    figures.totals.trades = 7;
    figures.totals.contracts = 3;
    figures.totals.contracts_one_symbol = 2;
    figures.totals.open_positions = 1;
    figures.totals.lowest_discipline_score = 58;
    figures.week_pnl = -640;
    figures.loss_streak = 2;
    EXPECT_EQ(breach_detail("tradovate", figures),
              "group=tradovate, pnl=-512.5, trades=7, contracts=3, symbol=2, positions=1, weekly=-640, streak=2, psi=58");
}

TEST(RuleChecks, MoneyIsShortestFixedText) {
    const std::pair<double, const char*> cases[] = {
        {-500, "-500"}, {0, "0"}, {-512.5, "-512.5"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
        {1234.5678, "1234.5678"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_money(value), text) << value;
}

// One reading of an account in a day: realized result, round trips and
// fills listed, the contracts the account holds open; the streak expected
// after it.
struct Reading {
    double realized;
    std::uint32_t round_trips;
    std::uint32_t fills;
    std::uint32_t open;
    std::uint32_t streak;
    UnixSeconds read_at = 0;  // when the broker was read
};

// Its lots and round trips all of contract 1.
AccountReading account_reading(const Reading& r) {
    AccountReading reading{"live/7", 10000, r.realized, 10000, r.round_trips, r.fills, r.open};
    reading.read_at = r.read_at;
    if (r.open > 0) reading.positions["1"] = r.open;
    if (r.round_trips > 0) reading.contract_trips["1"] = r.round_trips;
    return reading;
}

TEST(RuleChecks, ALossCountsOncePerClosedTrade) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;  // the first one sets the day's start
    };
    const Case cases[] = {
        {"one trade closed in three fills",
         {{0, 0, 1, 1, 0}, {-10, 0, 2, 1, 0}, {-30, 0, 3, 1, 0}, {-60, 1, 4, 0, 1}, {-60, 1, 4, 0, 1}}},
        {"partial closes that end in a gain are one winning trade",
         {{0, 0, 0, 0, 0}, {-100, 1, 2, 0, 1}, {-90, 1, 4, 1, 1}, {-80, 2, 5, 0, 0}}},
        {"a cash result before its fills counts when read, its round trip adds nothing",
         {{0, 0, 1, 1, 0}, {-50, 0, 1, 0, 1}, {-50, 1, 2, 0, 1}, {-50, 1, 2, 0, 1}}},
        {"cash results before their fills, one trade after another: one with no fill listed yet waits for it",
         {{0, 0, 0, 0, 0}, {-50, 0, 0, 0, 0}, {-50, 1, 2, 0, 1}, {-50, 1, 3, 0, 1}, {-150, 1, 3, 0, 2},
          {-150, 2, 4, 0, 2}}},
        {"a fee and a correction after a close are no trade",
         {{0, 0, 0, 0, 0}, {-60, 1, 2, 0, 1}, {-64.5, 1, 2, 0, 1}, {-61, 1, 2, 0, 1}}},
        {"a fee after a cash result, before its fills, is no second trade",
         {{0, 0, 1, 1, 0}, {-50, 0, 1, 0, 1}, {-54.5, 0, 1, 0, 1}, {-54.5, 1, 2, 0, 1}, {-54.5, 1, 2, 0, 1}}},
        {"a trade whose fills come with a counted one's counts too",
         {{0, 0, 1, 1, 0}, {-50, 0, 1, 0, 1}, {-120, 2, 4, 0, 2}}},
        {"a drop of exactly 0.01 is no loss, of 0.02 one",
         {{-100, 0, 0, 0, 0}, {-100.01, 1, 2, 0, 0}, {-100.03, 2, 4, 0, 1}}},
        {"a loss while a position is open waits for the close",
         {{0, 0, 1, 1, 0}, {-40, 0, 2, 1, 0}, {-40, 0, 2, 1, 0}, {-40, 1, 3, 0, 1}}},
        {"fewer round trips listed count nothing",
         {{0, 2, 4, 0, 0}, {0, 1, 2, 0, 0}, {-30, 2, 4, 0, 1}}},
        {"a fee before the day's first fill is no trade, and the first real trade counts once",
         {{0, 0, 0, 0, 0}, {-4.5, 0, 0, 0, 0}, {-4.5, 0, 1, 1, 0}, {-54.5, 1, 2, 0, 1}, {-54.5, 1, 2, 0, 1}}},
        {"another account's round trip while this one holds a lot closes nothing of this one's",
         {{0, 0, 1, 3, 0}, {-10, 1, 4, 2, 0}, {-60, 2, 6, 0, 1}, {-60, 2, 6, 0, 1}}},
        {"a close listed before its cash result takes the result read next",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 1, 2, 0, 0}, {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1}, {-30, 2, 4, 0, 2}}},
        {"a result read however long after its close is its result",
         {{0, 0, 0, 0, 0}, {0, 1, 2, 0, 0}, {-4.5, 1, 2, 0, 1, 1000}}},
        {"each losing lot added to a held one and taken off again is a losing trade",
         {{0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {-10, 0, 3, 1, 1}, {-10, 0, 4, 2, 1}, {-20, 0, 5, 1, 2}, {-20, 0, 6, 2, 2},
          {-30, 0, 7, 1, 3}}},
        {"trades beside another account's lot on the contract (no round trip listed) count each",
         {{0, 0, 1, 0, 0}, {0, 0, 2, 1, 0}, {-10, 0, 3, 0, 1}, {-10, 0, 4, 1, 1}, {-20, 0, 5, 0, 2}}},
        {"a position held into the day closes as one of its trades", {{0, 0, 0, 1, 0}, {-40, 0, 1, 0, 1}}},
        {"lots added and all closed at once are one trade", {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {-30, 1, 3, 0, 1}}},
        // The position list shows a close a poll before the fill and the cash
        // result that go with it, which then come in one poll.
        {"a close beside a held lot takes the result read with its fill",
         {{0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {0, 0, 2, 1, 0}, {-10, 0, 3, 1, 1}, {-10, 0, 3, 1, 1}, {-10, 0, 4, 2, 1},
          {-10, 0, 4, 1, 1}, {-20, 0, 5, 1, 2}}},
        {"a close to flat takes the result read with its fill and its round trip",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 0}, {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1}, {-10, 1, 3, 0, 1},
          {-20, 2, 4, 0, 2}}},
        {"a winning close takes the gain read with its fill",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1}, {-10, 1, 3, 0, 1}, {20, 2, 4, 0, 0}}},
        {"a close read with the result of the close before it waits for its own",
         {{0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {0, 0, 2, 1, 0}, {-10, 0, 3, 0, 1}, {-25, 1, 4, 0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroupStateful entry;
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            update_loss_streak(entry, account_reading(c.readings[i]), 1000);
            EXPECT_EQ(entry.loss_streak, c.readings[i].streak) << "after reading " << i;
        }
    }
}

// Readings with the account's positions and the session's round trips by
// contract; the session lists this account alone unless said.
TEST(RuleChecks, ATradeClosesWhenItsOwnContractsTripCloses) {
    struct Step {
        double realized;
        std::uint32_t fills;
        ContractNets positions;
        std::map<std::string, std::uint32_t> trips;
        std::uint32_t streak;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool several_accounts = false;
    } cases[] = {
        {"round trips of another contract beside a held lot, each between two polls, count each",
         {{0, 1, {{"1", 1}}, {}, 0}, {-10, 3, {{"1", 1}}, {{"2", 1}}, 1}, {-20, 5, {{"1", 1}}, {{"2", 2}}, 2},
          {-30, 7, {{"1", 1}}, {{"2", 3}}, 3}}},
        {"the same in a session of several accounts wait for flat: the round trips may be another's",
         {{0, 1, {{"1", 1}}, {}, 0}, {-10, 3, {{"1", 1}}, {{"2", 1}}, 0}, {-20, 5, {{"1", 1}}, {{"2", 2}}, 0}},
         true},
        {"a reversal closes one trip and opens another",
         {{0, 1, {{"1", 1}}, {}, 0}, {-10, 2, {{"1", -1}}, {{"1", 1}}, 1}, {-5, 3, {}, {{"1", 2}}, 0}}},
        {"a reversal the position list shows first takes the result read next",
         {{0, 1, {{"1", 1}}, {}, 0}, {0, 1, {{"1", -1}}, {}, 0}, {-10, 2, {{"1", -1}}, {{"1", 1}}, 1},
          {-10, 2, {{"1", -1}}, {{"1", 1}}, 1}, {-5, 3, {}, {{"1", 2}}, 0}}},
        {"a trade through flat on top of a held lot of the contract, between two polls",
         {{0, 1, {{"1", 1}}, {}, 0}, {-10, 3, {{"1", 1}}, {{"1", 1}}, 1}, {-10, 3, {{"1", 1}}, {{"1", 1}}, 1}}},
        // Its closing fill reads as the day's first on the contract, so the
        // day's fills list a round trip when the next lot opens.
        {"a lot held into the day closes once, and the round trip its next lot's opening lists counts nothing",
         {{0, 0, {{"1", 1}}, {}, 0}, {-40, 1, {}, {}, 1}, {-40, 2, {{"1", 1}}, {{"1", 1}}, 1},
          {-50, 3, {}, {{"1", 1}}, 2}, {-50, 4, {{"1", 1}}, {{"1", 2}}, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroupStateful entry;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            std::uint32_t open = 0;
            for (const auto& [contract, net] : s.positions) open += static_cast<std::uint32_t>(net < 0 ? -net : net);
            std::uint32_t trips = 0;
            for (const auto& [contract, count] : s.trips) trips += count;
            AccountReading reading{"live/7", 10000, s.realized, 10000, trips, s.fills, open};
            reading.positions = s.positions;
            reading.contract_trips = s.trips;
            reading.sole_account = !c.several_accounts;
            update_loss_streak(entry, reading, 1000);
            EXPECT_EQ(entry.loss_streak, s.streak) << "after reading " << i;
        }
    }
}

// A lot of contract 1 open, or its close read without its result, in the
// day starting at 1000; the next day's readings, each with the streak after.
TEST(RuleChecks, ATradeClosedWithoutItsResultByTheDaysEndCountsInTheNextDay) {
    struct Next {
        double balance;
        double realized;
        std::uint32_t open;
        std::uint32_t streak;
    };
    const struct {
        const char* name;
        bool close_read;  // before the day ended
        std::vector<Next> next_day;
    } cases[] = {
        {"closed before the end, unread: the balance holds its loss", false, {{9960, 0, 0, 1}, {9960, 0, 0, 1}}},
        {"closed after the end: the day realizes its loss", false, {{9960, -40, 0, 1}}},
        {"its close read, the balance shows the loss a reading later", true, {{10000, 0, 0, 0}, {9990, 0, 0, 1}}},
        {"control: still held, then closed", false, {{10000, 0, 1, 0}, {9960, -40, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatefulState state;
        AccountReading held{"live/7", 10000, 0, 10000, 0, 1, 1};
        held.positions = {{"1", 1}};
        held.sole_account = true;
        update_account_figures(state, {held}, 202651, 1000);
        if (c.close_read) {
            AccountReading closed{"live/7", 10000, 0, 10000, 1, 2, 0};
            closed.contract_trips = {{"1", 1}};
            closed.sole_account = true;
            update_account_figures(state, {closed}, 202651, 1000);
        }
        for (const Next& n : c.next_day) {
            AccountReading reading{"live/7", n.balance, n.realized, n.balance, 0, n.realized != 0 ? 1u : 0u, n.open};
            if (n.open > 0) reading.positions = {{"1", n.open}};
            reading.sole_account = true;
            update_account_figures(state, {reading}, 202651, 1000 + 86400);
            EXPECT_EQ(state.accounts.at("live/7").loss_streak, n.streak) << n.balance << " " << n.realized;
        }
    }
}

TEST(RuleChecks, ANewDayOrAnEarlierFormOnlySetsTheStart) {
    GroupStateful entry;
    entry.last_realized = -100;
    entry.last_day = 1000;
    entry.realized_at_close = -100;
    entry.last_round_trips = 3;
    entry.closes_ahead = 1;
    entry.loss_streak = 1;
    EXPECT_TRUE(update_loss_streak(entry, account_reading({-300, 0, 0, 0, 0}), 2000));
    EXPECT_EQ(entry.loss_streak, 1u) << "the streak is never reset by time";
    EXPECT_EQ(entry.realized_at_close, -300);
    EXPECT_EQ(entry.closes_ahead, 0u);
    EXPECT_FALSE(update_loss_streak(entry, account_reading({-300, 0, 0, 0, 0}), 2000)) << "nothing moved";

    // Written before trades were counted at their close: a start, no loss.
    GroupStateful earlier;
    earlier.last_realized = 0;
    earlier.last_day = 1000;
    earlier.loss_streak = 2;
    EXPECT_TRUE(update_loss_streak(earlier, account_reading({-80, 1, 2, 0, 0}), 1000));
    EXPECT_EQ(earlier.loss_streak, 2u);
    EXPECT_EQ(earlier.realized_at_close, -80);
    EXPECT_EQ(earlier.last_round_trips, 1u);

    // Written before fills were counted at a close: the fills listed now
    // were listed before, so a fee is no trade; the next trade counts.
    GroupStateful no_fill_count;
    no_fill_count.last_realized = 0;
    no_fill_count.last_day = 1000;
    no_fill_count.realized_at_close = 0;
    no_fill_count.last_round_trips = 1;
    for (const Reading& r : {Reading{-4.5, 1, 2, 0, 0}, Reading{-4.5, 1, 3, 1, 0}, Reading{-54.5, 2, 4, 0, 1}}) {
        update_loss_streak(no_fill_count, account_reading(r), 1000);
        EXPECT_EQ(no_fill_count.loss_streak, r.streak) << r.realized << " with " << r.fills << " fills";
    }
}

TEST(RuleChecks, AGroupsWeekAndStreakAreItsAccounts) {
    StatefulState state;
    GroupStateful losing;
    losing.week_id = 202650;
    losing.week_anchor = 10000;
    losing.last_realized = -100;
    losing.last_day = 1000;
    losing.realized_at_close = -100;
    losing.last_round_trips = 1;
    losing.contract_trips = {{"1", 1}};
    losing.loss_streak = 2;
    state.accounts["live/7"] = losing;
    std::vector<AccountReading> accounts = {
        {"live/7", 9400, -200, 9400, 2, 4, 0},
        {"live/8", 5000, 0, 5000},            // first seen: anchored now
        {"demo/7", 700, std::nullopt, 700},  // not read today: its streak waits
    };
    accounts[0].contract_trips = {{"1", 2}};
    const AccountsResult result = update_account_figures(state, accounts, 202650, 1000);
    EXPECT_EQ(result.week_pnl, -600);
    EXPECT_EQ(result.loss_streak, 3u) << "the longest streak of the group's accounts";
    EXPECT_TRUE(result.new_loss);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(state.accounts.at("live/8").week_anchor, 5000);
    EXPECT_EQ(state.accounts.at("demo/7").last_realized, std::nullopt);

    const AccountsResult again = update_account_figures(state, accounts, 202650, 1000);
    EXPECT_EQ(again.loss_streak, 3u);
    EXPECT_FALSE(again.new_loss) << "a loss counts once";
    EXPECT_FALSE(again.changed);
}

// Several sessions list one account; each poll sees every session's last
// reading of it. The figures follow them in the order they were read.
TEST(RuleChecks, AnAccountListedBySeveralSessionsFollowsItsLatestReading) {
    // Three losing trades beside a held lot, one reading each step.
    const std::vector<Reading> steps = {{0, 0, 1, 1, 0},    {0, 0, 2, 2, 0},    {-10, 0, 3, 1, 1}, {-10, 0, 4, 2, 1},
                                        {-20, 0, 5, 1, 2},  {-20, 0, 6, 2, 2},  {-30, 0, 7, 1, 3}};
    StatefulState state;
    std::vector<AccountReading> sessions(3, account_reading(steps[0]));
    for (std::size_t step = 0; step < steps.size(); ++step) {
        // The session whose turn it is reads the step; each poll also sees
        // the other two sessions' older readings, listed before or after.
        AccountReading& polled = sessions[step % 3];
        polled = account_reading(steps[step]);
        polled.read_order = static_cast<std::int64_t>(step + 1);
        for (int repeat = 0; repeat < 2; ++repeat) {
            update_account_figures(state, sessions, 202650, 1000);
            std::reverse(sessions.begin(), sessions.end());
        }
        EXPECT_EQ(state.accounts.at("live/7").loss_streak, steps[step].streak) << "after step " << step;
    }

    // The latest reading's session gone: an older one changes nothing.
    const GroupStateful kept = state.accounts.at("live/7");
    AccountReading older = account_reading(steps[5]);
    older.read_order = 6;
    const AccountsResult result = update_account_figures(state, {older}, 202650, 1000);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(state.accounts.at("live/7"), kept);

    // One account's week counts once, however many sessions list it.
    StatefulState fresh;
    std::vector<AccountReading> twice = {{"live/7", 10000, 0, 10000}, {"live/7", 10000, 0, 10000}};
    update_account_figures(fresh, twice, 202650, 1000);
    twice[1] = {"live/7", 9400, -600, 9400};
    twice[1].read_order = 1;
    EXPECT_EQ(update_account_figures(fresh, twice, 202650, 1000).week_pnl, -600);
}

// An account's readings in turn, from no entry, each with the week's
// result it must give. Balances include the day's realized result, as the
// broker answers them.
TEST(RuleChecks, TheWeekCountsTradingAndNoCashMove) {
    constexpr UnixSeconds monday = 1000;
    constexpr UnixSeconds tuesday = monday + 86400;
    constexpr std::int64_t week = 202650;
    constexpr std::int64_t next_week = 202651;
    struct Reading {
        double balance;
        std::optional<double> realized;
        double open = 0;
        UnixSeconds day = monday;
        std::int64_t week_id = week;
        double week_pnl;      // expected
        bool unread = false;  // the balance was not a number (read as 0)
    };
    const struct {
        const char* name;
        std::vector<Reading> readings;
    } cases[] = {
        {"a trading loss", {{10000, 0, 0, monday, week, 0}, {9100, -900, 0, monday, week, -900}}},
        {"a deposit hides no loss before or after it",
         {{10000, 0, 0, monday, week, 0},
          {9100, -900, 0, monday, week, -900},
          {14100, -900, 0, monday, week, -900},
          {12100, -2900, 0, monday, week, -2900}}},
        {"a deposit and a loss read in one poll", {{10000, 0, 0, monday, week, 0}, {14100, -900, 0, monday, week, -900}}},
        {"a withdrawal alone is no loss", {{10000, 0, 0, monday, week, 0}, {5000, 0, 0, monday, week, 0}}},
        {"a withdrawal hides no profit", {{10000, 0, 0, monday, week, 0}, {5400, 400, 0, monday, week, 400}}},
        {"the open result counts as it moves",
         {{10000, 0, -300, monday, week, 0}, {10000, 0, -500, monday, week, -200}, {9500, -500, 0, monday, week, -200}}},
        {"a first reading counts the day's realized result", {{9100, -900, 0, monday, week, -900}}},
        {"the next day's balance holds the last day's result",
         {{10000, 0, 0, monday, week, 0}, {9100, -900, 0, monday, week, -900}, {9100, 0, 0, tuesday, week, -900}}},
        {"a fall the last day's readings did not show is a loss",
         {{10000, 0, 0, monday, week, 0}, {9100, -900, 0, monday, week, -900}, {8900, 0, 0, tuesday, week, -1100}}},
        {"a rise the last day's readings did not show is cash",
         {{10000, 0, 0, monday, week, 0}, {9100, -900, 0, monday, week, -900}, {14100, 100, 0, tuesday, week, -800}}},
        {"a new week starts afresh",
         {{10000, 0, 0, monday, week, 0}, {9100, -900, 0, monday, week, -900}, {9100, 0, 0, tuesday, next_week, 0},
          {8600, -500, 0, tuesday, next_week, -500}}},
        {"a new week counts a fall not read before it",
         {{9100, -900, 0, monday, week, -900}, {8900, 0, 0, tuesday, next_week, -200}}},
        {"a reading of another trading day changes nothing",
         {{10000, 0, 0, monday, week, 0}, {9100, -900, 0, monday, week, -900}, {9100, std::nullopt, 0, tuesday, week, -900},
          {9100, 0, 0, tuesday, week, -900}}},
        {"no week before a reading of the day", {{10000, std::nullopt, 0, monday, week, 0}}},
        {"an unread balance on the next day is no fall",
         {{10000, 0, 0, monday, week, 0}, {0, 0, 0, tuesday, week, 0, true}, {9900, -100, 0, tuesday, week, -100}}},
        {"an unread balance at a new week's first reading is no fall",
         {{10000, 0, 0, monday, week, 0}, {0, -50, 0, tuesday, next_week, -50, true}, {9950, -50, 0, tuesday, next_week, -50}}},
        {"a loss read beside an unread balance counts",
         {{10000, 0, 0, monday, week, 0}, {0, -300, 0, monday, week, -300, true}, {9700, -300, 0, monday, week, -300}}},
        {"a deposit beside an unread balance is told once the balance reads",
         {{10000, 0, 0, monday, week, 0}, {0, -300, 0, monday, week, -300, true}, {14700, -300, 0, monday, week, -300}}},
        {"an unread balance never read before leaves the day's result", {{0, -50, -20, monday, week, -70, true}}},
        {"a fall the last day's readings did not show still counts after an unread balance",
         {{10000, 0, 0, monday, week, 0}, {0, 0, 0, tuesday, week, 0, true}, {8900, 0, 0, tuesday, week, -1100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroupStateful entry;
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            const Reading& r = c.readings[i];
            AccountReading reading{"live/7", r.balance + r.open, r.realized, r.balance};
            reading.balance_unread = r.unread;
            EXPECT_DOUBLE_EQ(update_week_result(entry, r.week_id, reading, r.day).week_pnl, r.week_pnl) << "reading " << i;
            if (r.realized) update_loss_streak(entry, reading, r.day);
        }
    }
}

// An entry kept by a release that stored no balance: the week so far may
// hold cash moves, so only a fall of it counts.
TEST(RuleChecks, AWeekKeptWithoutABalanceCountsOnlyItsFall) {
    const struct {
        double anchor;
        double balance;
        double week_pnl;
    } cases[] = {{10500, 9400, -1100}, {10000, 14000, 0}};
    for (const auto& c : cases) {
        GroupStateful entry;
        entry.week_id = 202650;
        entry.week_anchor = c.anchor;
        entry.last_realized = 0;
        entry.last_day = 1000;
        const WeekResult result = update_week_result(entry, 202650, AccountReading{"live/7", c.balance, 0, c.balance}, 1000);
        EXPECT_EQ(result.week_pnl, c.week_pnl) << c.anchor;
        EXPECT_TRUE(result.changed);
        EXPECT_EQ(entry.week_anchor, c.anchor);
        EXPECT_EQ(entry.last_balance, c.balance);
        // From there on the balance tells cash apart.
        const AccountReading deposit{"live/7", c.balance + 5000, 0, c.balance + 5000};
        EXPECT_EQ(update_week_result(entry, 202650, deposit, 1000).week_pnl, c.week_pnl) << c.anchor;
    }
}

// The broker's own week figure, with the open result, wherever it can be
// this week's: a deposit and a loss read in one poll, or across a time the
// service was not running, then tell apart.
TEST(RuleChecks, TheBrokersWeekFigureCountsWhereItIsThisWeeks) {
    using test::utc;
    // Trading days by their 17:00 EST start (22:00 UTC).
    const UnixSeconds wednesday = utc(2026, 12, 15, 22);
    const UnixSeconds weekend_friday = utc(2026, 12, 18, 22);
    const UnixSeconds weekend_saturday = utc(2026, 12, 19, 22);
    const UnixSeconds monday = utc(2026, 12, 20, 22);
    const struct {
        const char* name;
        std::optional<double> realized;
        std::optional<double> week_realized;
        UnixSeconds day;
        std::optional<double> expected;
    } cases[] = {
        {"midweek", -100, -2000, wednesday, -2030},
        {"not answered", -100, std::nullopt, wednesday, std::nullopt},
        {"not read in this trading day", std::nullopt, -2000, wednesday, std::nullopt},
        {"the weekend close after Friday 17:00", 0, -2000, weekend_friday, std::nullopt},
        {"the weekend close on Saturday", 0, -2000, weekend_saturday, std::nullopt},
        {"the week's first trade date, the day alone", -300, -300, monday, -330},
        {"the week's first trade date, still the ended week's", 0, -2000, monday, std::nullopt},
    };
    for (const auto& c : cases) {
        AccountReading reading{"live/7", 7970, c.realized, 8000};  // open -30
        reading.week_realized = c.week_realized;
        EXPECT_EQ(broker_week_result(GroupStateful{}, 202651, reading, c.day), c.expected) << c.name;
    }

    // A lot carried into the week counts only what it moved since: open at
    // -600 when the week began (the weekend close), closed on Monday at -600,
    // then a trade of -500.
    const struct {
        const char* name;
        double open_at_start;
        std::int64_t week_id;  // of the reading on Monday
        double expected;
    } carried[] = {
        {"a lot carried into the week", -600, 202652, -500},
        {"control: a lot opened in the week", 0, 202652, -1100},
        {"an anchor of the ended week is not this week's", -600, 202653, -1100},
    };
    for (const auto& c : carried) {
        StatefulState figures;
        update_account_figures(figures, {{"live/7", 10000 + c.open_at_start, 0, 10000}}, 202652, weekend_friday);
        AccountReading closed{"live/7", 8900, -1100, 8900};
        closed.week_realized = -1100;
        EXPECT_EQ(update_account_figures(figures, {closed}, c.week_id, monday).week_pnl, c.expected) << c.name;
    }

    // A group's week takes each account's own figure where it answers one.
    StatefulState state;
    std::vector<AccountReading> accounts = {{"live/7", 13000, -2000, 13000}, {"live/8", 5000, 0, 5000}};
    accounts[0].week_realized = -2000;
    update_account_figures(state, accounts, 202651, wednesday);
    accounts[0].balance = accounts[0].equity = 14000;  // 1,000 paid in: no trading result
    accounts[1].balance = accounts[1].equity = 4900;
    accounts[1].realized = -100;
    EXPECT_EQ(update_account_figures(state, accounts, 202651, wednesday).week_pnl, -2100);
}

// The trading week turns at Friday 17:00 US Eastern, the instant the weekly
// locks are released, and not at Monday midnight: a weekly loss latched on
// Friday afternoon cannot latch again right after its release.
TEST(RuleChecks, TradingWeekTurnsAtTheFridayRelease) {
    using test::utc;
    // Friday 18 Dec 2026, 17:00 EST = 22:00 UTC.
    const UnixSeconds release = utc(2026, 12, 18, 22);
    EXPECT_NE(trading_week_id(release - 1), trading_week_id(release));
    EXPECT_EQ(trading_week_id(release), trading_week_id(utc(2026, 12, 21, 5, 30)));  // Monday 00:30 EST
    EXPECT_EQ(trading_week_id(release), trading_week_id(utc(2026, 12, 25, 21, 59, 59)));
    EXPECT_EQ(trading_week_id(release - 1), trading_week_id(utc(2026, 12, 14, 5)));
    EXPECT_EQ(next_weekly_reset(release - 1), release);
}

}  // namespace
}  // namespace vb
