#include "figures/week_result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "figures/account_figures.hpp"
#include "figures/loss_streak.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// An account's readings in turn, from no entry, each with the week's
// result it must give. Balances include the day's realized result, as the
// broker answers them.
TEST(WeekResult, TheWeekCountsTradingAndNoCashMove) {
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
        {"the open result counts as it moves, all of it at a first reading",
         {{10000, 0, -300, monday, week, -300}, {10000, 0, -500, monday, week, -500}, {9500, -500, 0, monday, week, -500}}},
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
TEST(WeekResult, AWeekKeptWithoutABalanceCountsOnlyItsFall) {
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
TEST(WeekResult, TheBrokersWeekFigureCountsWhereItIsThisWeeks) {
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

// A week first read after its trading began is measured from the open
// result of the last reading before it: a lot at -500 on Friday, the
// computer off over the weekend, at -1500 at Monday's first reading, has
// lost 1,000 in the week, read from the broker's week figure or from the
// balance; with no reading of the week before, the lot's whole result.
TEST(WeekResult, AWeekIsMeasuredFromTheLastReadingBeforeItBegan) {
    using test::utc;
    // Trading days by their 17:00 EST start (22:00 UTC).
    const UnixSeconds friday_two_weeks_before = utc(2026, 12, 10, 22);
    const UnixSeconds friday = utc(2026, 12, 17, 22);
    const UnixSeconds weekend_friday = utc(2026, 12, 18, 22);
    const UnixSeconds monday = utc(2026, 12, 20, 22);
    struct Reading {
        UnixSeconds day;
        double open;
    };
    const struct {
        const char* name;
        std::vector<Reading> before;  // earlier readings, each with nothing realized
        double week_pnl;              // at Monday's first reading, the lot at -1500
    } cases[] = {
        {"the last reading of the ended week", {{friday, -300}, {friday, -500}}, -1000},
        {"a reading in the weekend close", {{friday, -500}, {weekend_friday, -700}}, -800},
        {"no reading before", {}, -1500},
        {"the last reading two weeks before", {{friday_two_weeks_before, -500}}, -1500},
    };
    for (const bool brokers_week : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (brokers_week ? ", the broker's week figure" : ", from the balance"));
            StatefulState state;
            const auto read = [&](UnixSeconds day, double open, double realized) {
                AccountReading reading{"live/7", 10000 + realized + open, realized, 10000 + realized};
                if (brokers_week) reading.week_realized = realized;
                return update_account_figures(state, {reading}, trading_week_id(day + 3600), day).week_pnl;
            };
            for (const Reading& r : c.before) read(r.day, r.open, 0);
            EXPECT_DOUBLE_EQ(read(monday, -1500, 0), c.week_pnl);
            EXPECT_DOUBLE_EQ(read(monday, 0, -1500), c.week_pnl) << "closed";
        }
    }
}

// The trading week turns at Friday 17:00 US Eastern, the instant the weekly
// locks are released, and not at Monday midnight: a weekly loss latched on
// Friday afternoon cannot latch again right after its release.
TEST(WeekResult, TradingWeekTurnsAtTheFridayRelease) {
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
