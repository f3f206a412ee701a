#include "figures/account_figures.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "figure_readings.hpp"

namespace vb {
namespace {

using test::account_reading;
using test::Reading;

// One reading in, the account's figures out: a close read before its cash
// result waits for it, and the loss counts when it comes.
TEST(AccountFigures, ACloseReadBeforeItsResultWaitsForIt) {
    GroupStateful entry;
    const struct {
        Reading reading;
        bool waiting;
        bool new_loss;
    } steps[] = {
        {{0, 0, 1, 1, 0}, false, false},
        {{0, 1, 2, 0, 0}, true, false},
        {{-10, 1, 2, 0, 1}, false, true},
        {{-10, 1, 2, 0, 1}, false, false},
    };
    for (const auto& s : steps) {
        AccountReading reading = account_reading(s.reading);
        reading.sole_account = true;
        const AccountFigures figures = read_account_figures(entry, reading, 202650, 1000);
        EXPECT_EQ(figures.loss_streak, s.reading.streak) << s.reading.realized;
        EXPECT_EQ(figures.result_waiting, s.waiting) << s.reading.realized;
        EXPECT_EQ(figures.new_loss, s.new_loss) << s.reading.realized;
    }
}

TEST(AccountFigures, AGroupsWeekAndStreakAreItsAccounts) {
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

// The figures follow an account's readings in the order they were read; a
// reading older than the one they last followed, a session's view from
// before, changes nothing.
TEST(AccountFigures, AnOlderReadingThanTheFiguresFollowChangesNothing) {
    // Three losing trades, one reading each step.
    const std::vector<Reading> steps = {{0, 0, 1, 1, 0},   {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1}, {-20, 2, 4, 0, 2},
                                        {-20, 2, 5, 1, 2}, {-30, 3, 6, 0, 3}};
    StatefulState state;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        AccountReading reading = account_reading(steps[step]);
        reading.read_order = static_cast<std::int64_t>(step + 1);
        update_account_figures(state, {reading}, 202650, 1000);
        EXPECT_EQ(state.accounts.at("live/7").loss_streak, steps[step].streak) << "after step " << step;
    }

    const GroupStateful kept = state.accounts.at("live/7");
    AccountReading older = account_reading(steps[4]);
    older.read_order = 5;
    const AccountsResult result = update_account_figures(state, {older}, 202650, 1000);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(state.accounts.at("live/7"), kept);
}
}  // namespace
}  // namespace vb
