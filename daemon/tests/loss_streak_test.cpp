#include "figures/loss_streak.hpp"

#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "figure_readings.hpp"
#include "figures/account_figures.hpp"

namespace vb {
namespace {

using test::account_reading;
using test::Reading;

TEST(LossStreak, ALossCountsOncePerClosedTrade) {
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
        {"lots added to a held one and taken off again are one trip, counted when it closes",
         {{0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {-10, 0, 3, 1, 0}, {-10, 0, 4, 2, 0}, {-20, 0, 5, 1, 0}, {-20, 0, 6, 2, 0},
          {-30, 0, 7, 1, 0}, {-40, 1, 8, 0, 1}}},
        {"scaling in and out, 1, 3, 1, 0: the partial exit is no trade",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 2, 3, 0}, {-20, 0, 3, 1, 0}, {-30, 1, 4, 0, 1}, {-30, 1, 4, 0, 1}}},
        {"the same trip between two polls: 1, then flat",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {-20, 0, 3, 1, 0}, {-30, 1, 4, 0, 1}}},
        {"a losing partial exit of a winning trip is no loss",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 2, 3, 0}, {-20, 0, 3, 1, 0}, {10, 1, 4, 0, 0}}},
        {"trades beside another account's lot on the contract (no round trip listed) count each",
         {{0, 0, 1, 0, 0}, {0, 0, 2, 1, 0}, {-10, 0, 3, 0, 1}, {-10, 0, 4, 1, 1}, {-20, 0, 5, 0, 2}}},
        {"a position held into the day closes as one of its trades", {{0, 0, 0, 1, 0}, {-40, 0, 1, 0, 1}}},
        {"lots added and all closed at once are one trade", {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {-30, 1, 3, 0, 1}}},
        // The position list shows a close a poll before the fill and the cash
        // result that go with it, which then come in one poll.
        {"a lot taken off a held one before its result is read is part of the trip",
         {{0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {0, 0, 2, 1, 0}, {-10, 0, 3, 1, 0}, {-10, 0, 3, 1, 0}, {-10, 0, 4, 2, 0},
          {-10, 0, 4, 1, 0}, {-20, 0, 5, 1, 0}, {-20, 0, 5, 0, 1}, {-30, 1, 6, 0, 1}}},
        {"a close to flat takes the result read with its fill and its round trip",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 0}, {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1}, {-10, 1, 3, 0, 1},
          {-20, 2, 4, 0, 2}}},
        {"a winning close takes the gain read with its fill",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1}, {-10, 1, 3, 0, 1}, {20, 2, 4, 0, 0}}},
        // The fills' prices tell a trip's result whatever the realized
        // result shows first: a fee or the cash result read late.
        {"a win whose fee is read before its result is a win, and its result no trade",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {-10, 1, 2, 0, 1, 0, {-1}}, {-10, 1, 3, 1, 1, 0, {-1}},
          {-14.5, 2, 4, 0, 0, 0, {-1, 1}}, {5.5, 2, 4, 0, 0, 0, {-1, 1}}}},
        {"a scratch whose fee is posted ten polls later is no loss",
         {{-10, 0, 0, 0, 0}, {-10, 0, 1, 1, 0}, {-10, 1, 2, 0, 0, 0, {0.0}}, {-10, 1, 2, 0, 0, 0, {0.0}},
          {-10, 1, 2, 0, 0, 0, {0.0}}, {-14.5, 1, 2, 0, 0, 0, {0.0}}}},
        {"control: a loss its fills tell counts at its close, its result read later adds nothing",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 1, 2, 0, 1, 0, {-1}}, {-10, 1, 2, 0, 1, 0, {-1}}}},
        {"a close listed before its fills tell its result takes what they tell",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 0}, {-4.5, 1, 2, 0, 0, 0, {2}}, {15.5, 1, 2, 0, 0, 0, {2}}}},
        {"a trip a lot held into the day opened takes its realized result",
         {{0, 0, 0, 1, 0}, {-40, 1, 1, 0, 1, 0, {std::nullopt}}}},
        {"a close read with the result of the close before it waits for its own",
         {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 0}, {0, 1, 2, 1, 0}, {-10, 1, 3, 0, 1}, {-25, 2, 4, 0, 2}}},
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
TEST(LossStreak, ATradeClosesWhenItsOwnContractsTripCloses) {
    struct Step {
        double realized;
        std::uint32_t fills;
        ContractNets positions;
        std::map<std::string, std::uint32_t> trips;
        std::uint32_t streak;
        ContractTrips results = {};  // the trips' results from their fills, when given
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
        // Each account's realized result is read apart: a round trip moves
        // the realized result of the account whose trip it is.
        {"in a session of several accounts a round trip its realized result moved with counts at once",
         {{0, 1, {{"1", 1}}, {}, 0}, {-10, 3, {{"1", 1}}, {{"2", 1}}, 1, {{"2", {-1}}}},
          {-20, 5, {{"1", 1}}, {{"2", 2}}, 2, {{"2", {-1, -1}}}}, {-30, 7, {{"1", 1}}, {{"2", 3}}, 3, {{"2", {-1, -1, -1}}}}},
         true},
        {"control: another account's round trip, this one's result unmoved, is not this one's",
         {{0, 1, {{"1", 1}}, {}, 0}, {0, 3, {{"1", 1}}, {{"2", 1}}, 0, {{"2", {-1}}}}}, true},
        {"a partial exit beside another account's scratch round trip is no trade",
         {{0, 1, {{"1", 3}}, {}, 0}, {-10, 4, {{"1", 2}}, {{"2", 1}}, 0, {{"2", {0.0}}}},
          {-60, 5, {}, {{"1", 1}, {"2", 1}}, 1, {{"1", {-0.6}}, {"2", {0.0}}}}},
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
            reading.trip_results = s.results;
            reading.sole_account = !c.several_accounts;
            update_loss_streak(entry, reading, 1000);
            EXPECT_EQ(entry.loss_streak, s.streak) << "after reading " << i;
        }
    }
}

// A lot of contract 1 open, or its close read without its result, in the
// day starting at 1000; the next day's readings, each with the streak after.
TEST(LossStreak, ATradeClosedWithoutItsResultByTheDaysEndCountsInTheNextDay) {
    struct Next {
        double balance;
        double realized;
        std::uint32_t open;
        std::uint32_t streak;
        std::optional<double> week_figure = std::nullopt;  // the broker's
    };
    const struct {
        const char* name;
        bool close_read;  // before the day ended
        std::vector<Next> next_day;
        std::optional<double> week_figure_before = std::nullopt;
    } cases[] = {
        {"closed before the end, unread: the balance holds its loss", false, {{9960, 0, 0, 1}, {9960, 0, 0, 1}}},
        {"closed after the end: the day realizes its loss", false, {{9960, -40, 0, 1}}},
        {"its close read, the balance shows the loss a reading later", true, {{10000, 0, 0, 0}, {9990, 0, 0, 1}}},
        {"control: still held, then closed", false, {{10000, 0, 1, 0}, {9960, -40, 0, 1}}},
        // A deposit or a withdrawal read with the ended day's rest.
        {"a loss read with a deposit of as much: the week figure tells the loss", false,
         {{10000, 0, 0, 1, -540}, {10000, 0, 0, 1, -540}}, -500},
        {"a win read with a withdrawal: the week figure tells the win", true, {{9910, 0, 0, 0, -490}}, -500},
        {"the same without the week figure: the balance's fall reads as the loss", true, {{9910, 0, 0, 1}}},
        {"a week figure read after the end alone tells nothing", false, {{10000, 0, 0, 0, -540}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatefulState state;
        AccountReading held{"live/7", 10000, 0, 10000, 0, 1, 1};
        held.positions = {{"1", 1}};
        held.sole_account = true;
        held.week_realized = c.week_figure_before;
        update_account_figures(state, {held}, 202651, 1000);
        if (c.close_read) {
            AccountReading closed = held;
            closed.round_trips = 1;
            closed.fills = 2;
            closed.open_size = 0;
            closed.positions.clear();
            closed.contract_trips = {{"1", 1}};  // its result not told: opened by a lot held into the day
            update_account_figures(state, {closed}, 202651, 1000);
        }
        for (const Next& n : c.next_day) {
            AccountReading reading{"live/7", n.balance, n.realized, n.balance, 0, n.realized != 0 ? 1u : 0u, n.open};
            if (n.open > 0) reading.positions = {{"1", n.open}};
            reading.sole_account = true;
            reading.week_realized = n.week_figure;
            update_account_figures(state, {reading}, 202651, 1000 + 86400);
            EXPECT_EQ(state.accounts.at("live/7").loss_streak, n.streak) << n.balance << " " << n.realized;
        }
    }
}

TEST(LossStreak, ANewDayOrAnEarlierFormOnlySetsTheStart) {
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
}  // namespace
}  // namespace vb
