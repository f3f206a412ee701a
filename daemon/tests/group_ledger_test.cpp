/*
 * Checks the ledger that a FeedMap keeps of each broker group's figures as its sessions change.
 * Tests build sessions with session(), change them through the map and read totals and account
 * readings back for a moment in time. An account counts once, in its latest reading, and results
 * count only on the trading day of the read. The last test drives random changes into the map and
 * into a plain model, and compares the ledger with walked(), which sums the model afresh after
 * every step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "figure_readings.hpp"
#include "state/broker_group.hpp"
#include "state/feed_map.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// Wednesday 16 December 2026, 10:00 US Eastern; that trading day ends at 17:00.
const UnixSeconds morning = test::utc(2026, 12, 16, 15);
// Reads one second before and one second after this moment fall on different trading days.
const UnixSeconds day_end = test::utc(2026, 12, 16, 22);

// A session reading `accounts`, each at a balance of 1000 with this
// realized and open result of its own.
FeedEntry session(std::string broker, bool demo, std::vector<std::int64_t> accounts, double realized, double open,
                  double score, std::uint32_t one_symbol) {
    // The counts are the same for every session, so a total tells how many sessions were added: 2
    // trades, 4 contracts, 3 round trips and 1 open position each.
    FeedEntry e;
    e.broker = std::move(broker);
    e.demo = demo;
    e.psi = score;
    e.trade_count = 2;
    e.contracts = 4;
    e.max_symbol_contracts = one_symbol;
    e.open_positions = 1;
    e.round_trip_count = 3;
    e.figures_read_at = morning;
    // Each account gets the full realized and open result, not a share of it, so a session with
    // two accounts adds them twice.
    for (const std::int64_t id : accounts) {
        e.accounts.push_back(AccountSnapshot{id, "a", 1000.0, 0.0, "", "", demo});
        e.account_results.push_back(AccountResults{id, realized, open});
    }
    return e;
}

GroupTotals group_totals(const FeedMap& feeds, std::string_view group, UnixSeconds read_at) {
    return feeds.ledger().read(group, read_at).totals;
}

TEST(GroupTotals, FoldsTheGroupsSessions) {
    const FeedMap feeds{
        {"live-1", session("tradovate", false, {1, 2}, -50, 10, 80, 3)},
        {"live-2", session("", false, {3}, 50, -10, std::numeric_limits<double>::quiet_NaN(), 5)},
        {"demo", session("tradovate", true, {1}, 999, 999, 1, 99)},
        {"nt", session("ninjatrader", false, {1}, 999, 999, 1, 99)},
    };
    // The first session has two accounts and an empty broker counts as tradovate. Day result: 2 *
    // (-50 + 10) + (50 - 10) = -40; realized: 2 * -50 + 50 = -50; equity: 3 * 1000 + 10 + 10 - 10
    // = 3010. The score that is not a number is skipped, leaving 80, and the largest holding of
    // one symbol is the greater of 3 and 5, not their sum.
    EXPECT_EQ(group_totals(feeds, "tradovate", morning), (GroupTotals{-40, 80, -50, 3010, 4, 8, 5, 2, 6}));
    EXPECT_EQ(group_totals(feeds, "tradovate-demo", morning).contracts_one_symbol, 99u);
    EXPECT_EQ(group_totals(feeds, "none", morning), GroupTotals{});
    // Only groups that have a session are listed, by name.
    EXPECT_EQ(feeds.ledger().groups(), (std::vector<std::string>{"ninjatrader", "tradovate", "tradovate-demo"}));

    FeedMap empty_broker_demo{{"k", session("", true, {1}, 1, 0, 50, 0)}};
    EXPECT_EQ(group_totals(empty_broker_demo, "tradovate-demo", morning).realized_pnl, 1);
}

// A poll read just after 17:00 sees the new day: a session last read before
// it (or never) adds no results of the day, yet its balances and open
// positions, the last known exposure, still count.
TEST(GroupTotals, ResultsOfAnotherTradingDayDoNotCount) {
    FeedMap feeds{{"read-before", session("tradovate", false, {1}, -650, -20, 40, 3)},
                  {"never-read", session("tradovate", false, {2}, -900, 0, 10, 1)}};
    feeds.change("read-before", [](FeedEntry& e) { e.figures_read_at = day_end - 1; });
    feeds.change("never-read", [](FeedEntry& e) { e.figures_read_at.reset(); });

    // One second before the reset the first session still counts: -650 - 20 = -670, with its 2
    // trades. The session that was never read adds no trades and no result.
    const GroupTotals before = group_totals(feeds, "tradovate", day_end - 1);
    EXPECT_EQ(before.day_pnl, -670);
    EXPECT_EQ(before.trades, 2u);

    const GroupTotals after = group_totals(feeds, "tradovate", day_end + 1);
    // Past the reset no results are left and the score is back at 100. Equity stays at 1000 - 20 +
    // 1000 = 1980, and both sessions' 8 contracts and 2 open positions remain.
    EXPECT_EQ(after, (GroupTotals{0, 100, 0, 1980, 0, 8, 3, 2, 0}));
}

// However many sessions list an account, it counts once, in the latest of
// their readings; the figures of the fills and positions count once for
// each set of accounts listed, as the fills name no account.
TEST(GroupLedger, EachAccountCountsOnceInItsLatestReading) {
    struct Listed {
        std::vector<std::int64_t> accounts;
        double realized;
        // The greater number is the later reading. The cases vary it apart from the order of the
        // sessions, so a ledger that simply took the first or last session would fail.
        std::int64_t read_order;
        double balance = 1000;
    };
    struct Case {
        const char* name;
        std::vector<Listed> sessions;
        double day_pnl;
        std::uint32_t trades;
        std::uint32_t contracts;
        double equity;
        std::vector<double> realized;  // of the accounts read, by name
    };
    // In the case of two sets, account 7 is in both but its -200 counts once, beside account 8's:
    // -400. The fills cannot be split by account, so the sets {7, 8} and {7} each add 2 trades and
    // 4 contracts, giving 4 and 8.
    const Case cases[] = {
        {"three sessions listing one account", {{{7}, -200, 1}, {{7}, -200, 2}, {{7}, -200, 3}}, -200, 2, 4, 1000, {-200}},
        {"control: three accounts", {{{7}, -200, 1}, {{8}, -200, 2}, {{9}, -200, 3}}, -600, 6, 12, 3000,
         {-200, -200, -200}},
        {"the latest reading counts, whichever session read it", {{{7}, -100, 5}, {{7}, -300, 9}, {{7}, -200, 7}}, -300,
         2, 4, 1000, {-300}},
        {"the latest read by the first session listed", {{{7}, -300, 9}, {{7}, -100, 5}, {{7}, -200, 7}}, -300, 2, 4,
         1000, {-300}},
        {"the latest read by the last session listed", {{{7}, -100, 5}, {{7}, -200, 7}, {{7}, -300, 9}}, -300, 2, 4,
         1000, {-300}},
        {"an older reading at another balance: the latest's", {{{7}, 0, 0, 10000}, {{7}, -600, 1, 9400}}, -600, 2, 4,
         9400, {-600}},
        {"equal readings: the first session's", {{{7}, -100, 4}, {{7}, -300, 4}}, -100, 2, 4, 1000, {-100}},
        {"two sets sharing an account: each account once, each set's fills", {{{7, 8}, -200, 1}, {{7}, -200, 2}}, -400,
         4, 8, 2000, {-200, -200}},
        {"one session listing an account twice", {{{7, 7}, -200, 1}}, -200, 2, 4, 1000, {-200}},
    };
    for (const Case& c : cases) {
        FeedMap feeds;
        for (std::size_t i = 0; i < c.sessions.size(); ++i) {
            FeedEntry entry = session("tradovate", false, c.sessions[i].accounts, c.sessions[i].realized, 0, 100, 1);
            entry.figures_read_order = c.sessions[i].read_order;
            for (AccountSnapshot& account : entry.accounts) account.balance = c.sessions[i].balance;
            // The keys follow the order of the case, so the first session listed also has the
            // lowest key, which is what decides between equal readings.
            feeds.insert_or_assign("s" + std::to_string(i), entry);
        }
        const GroupReading reading = feeds.ledger().read("tradovate", morning);
        EXPECT_EQ(reading.totals.day_pnl, c.day_pnl) << c.name;
        // The sessions have no open result here, so realized and day result are the same number.
        EXPECT_EQ(reading.totals.realized_pnl, c.day_pnl) << c.name;
        EXPECT_EQ(reading.totals.trades, c.trades) << c.name;
        // Each counted session brings 2 trades and 3 round trips: 4 trades stand for two sessions
        // and so for 6 round trips.
        EXPECT_EQ(reading.totals.round_trips, c.trades / 2 * 3) << c.name;
        EXPECT_EQ(reading.totals.contracts, c.contracts) << c.name;
        EXPECT_EQ(reading.totals.equity, c.equity) << c.name;
        std::vector<double> realized;
        for (const AccountReading& account : reading.accounts) realized.push_back(account.realized.value_or(0));
        EXPECT_EQ(realized, c.realized) << c.name;
    }
}

// Sessions listing one account read it in turn, each poll beside the other
// sessions' older readings: after each reading the account counts once, in
// the reading just made.
TEST(GroupLedger, AnAccountReadInTurnBySeveralSessionsCountsOnceInEachLatestReading) {
    // Three losing trades, one reading each step.
    const std::vector<test::Reading> steps = {{0, 0, 1, 1, 0},   {-10, 1, 2, 0, 1}, {-10, 1, 3, 1, 1},
                                              {-20, 2, 4, 0, 2}, {-20, 2, 5, 1, 2}, {-30, 3, 6, 0, 3}};
    FeedMap feeds;
    // All three sessions list account 7 and nothing else, so they form one set and their fills
    // count once as well.
    for (const char* key : {"s0", "s1", "s2"}) {
        feeds.insert_or_assign(key, session("tradovate", false, {7}, 0, 0, 100, 1));
    }
    for (std::size_t step = 0; step < steps.size(); ++step) {
        const test::Reading& read = steps[step];
        // Rises with each step, which makes the session just changed the latest reader.
        const auto read_order = static_cast<std::int64_t>(step + 1);
        // The sessions take turns, so from the second step on the reading just made stands beside
        // older ones with other figures, and any of those leaking in would change a total.
        feeds.change("s" + std::to_string(step % 3), [&](FeedEntry& e) {
            e.figures_read_order = read_order;
            e.trade_count = read.fills;
            e.round_trip_count = read.round_trips;
            e.account_results.front().realized = read.realized;
            e.account_results.front().open_size = read.open;
        });
        const GroupReading reading = feeds.ledger().read("tradovate", morning);
        // Stops the test on a wrong count, as the next line needs an account to be there.
        ASSERT_EQ(reading.accounts.size(), 1u) << "after step " << step;
        const AccountReading& account = reading.accounts.front();
        EXPECT_EQ(account.read_order, read_order) << "after step " << step;
        EXPECT_EQ(account.realized, read.realized) << "after step " << step;
        EXPECT_EQ(account.round_trips, read.round_trips) << "after step " << step;
        EXPECT_EQ(account.fills, read.fills) << "after step " << step;
        EXPECT_EQ(account.open_size, read.open) << "after step " << step;
        EXPECT_EQ(reading.totals.day_pnl, read.realized) << "after step " << step;
        EXPECT_EQ(reading.totals.trades, read.fills) << "after step " << step;
        EXPECT_EQ(reading.totals.round_trips, read.round_trips) << "after step " << step;
    }
}

// The session that read an account last goes away, or reads it again in an
// older view: the account counts in the latest reading left.
TEST(GroupLedger, AnAccountFollowsItsLatestReadingAsSessionsChange) {
    FeedMap feeds{{"a", session("tradovate", false, {7}, -100, 0, 100, 1)},
                  {"b", session("tradovate", false, {7}, -300, 0, 100, 1)}};
    // The order is set through change() and not on the entry beforehand, so the ledger must move
    // the account to its new latest reading.
    feeds.change("a", [](FeedEntry& e) { e.figures_read_order = 1; });
    feeds.change("b", [](FeedEntry& e) { e.figures_read_order = 2; });
    EXPECT_EQ(group_totals(feeds, "tradovate", morning).day_pnl, -300);
    // Removing the latest reader brings back the older reading of -100; its 2 trades show that the
    // set's fills moved over too. With the last session gone, the group reads as empty totals.
    feeds.erase("b");
    EXPECT_EQ(group_totals(feeds, "tradovate", morning).day_pnl, -100);
    EXPECT_EQ(group_totals(feeds, "tradovate", morning).trades, 2u);
    feeds.erase("a");
    EXPECT_EQ(group_totals(feeds, "tradovate", morning), GroupTotals{});
}

TEST(GroupLedger, MoneyFiguresRoundOnceToMicroUnits) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // A micro unit is a millionth: 0.1 becomes 100,000. Halves of the last unit decide the
    // rounding, so 0.4 of a unit goes to 0 and -0.6 to -1. 9.2e12 still fits in 64 bits, while
    // 9.3e12 would exceed about 9.22e18 and is held at the limit.
    const std::pair<double, std::int64_t> cases[] = {
        {0, 0},
        {0.1, 100'000},
        {-1234.56, -1'234'560'000},
        {0.0000004, 0},
        {-0.0000006, -1},
        {9.2e12, 9'200'000'000'000'000'000},
        {9.3e12, highest},
        {-9.3e12, lowest},
        {std::numeric_limits<double>::infinity(), highest},
        {-std::numeric_limits<double>::infinity(), lowest},
        {std::numeric_limits<double>::quiet_NaN(), lowest},  // no loss rule passes on it
    };
    for (const auto& [figure, micro_units] : cases) EXPECT_EQ(to_micro_units(figure), micro_units) << figure;
}

// The oracle: the group's reading summed afresh over every session, each
// account in its latest reading and each set of accounts in its latest.
GroupReading walked(const std::map<std::string, FeedEntry>& feeds, std::string_view group, UnixSeconds read_at) {
    // Single figures may sit at the 64-bit limits, so their sums are kept in 128 bits. Integer
    // sums also come out the same in whatever order they are added, which the exact comparison
    // with the ledger needs.
    __extension__ typedef __int128 Wide;
    const UnixSeconds day_end = next_daily_reset(read_at);
    // Two moments share a trading day when the same reset comes next. A session never read belongs
    // to no day.
    const auto today = [&](const FeedEntry& entry) {
        return entry.figures_read_at && next_daily_reset(*entry.figures_read_at) == day_end;
    };
    // The pointers refer into the map passed in, which does not change during the walk.
    std::map<std::string, std::pair<const FeedEntry*, const AccountSnapshot*>> latest_account;
    std::map<std::string, const FeedEntry*> latest_set;
    // The map runs in key order, and a later entry replaces an earlier one only with a strictly
    // greater read order, so equal readings stay with the lowest key.
    for (const auto& [key, entry] : feeds) {
        if (!in_broker_group(entry.broker, entry.demo, group)) continue;
        std::set<std::string> names;
        for (const auto& account : entry.accounts) {
            // The prefix keeps a demo account apart from a live one with the same number.
            std::string name = std::string(entry.demo ? "demo/" : "live/") + std::to_string(account.id);
            // An account listed twice in one session is taken once, with the balance of its first
            // listing.
            if (!names.insert(name).second) continue;
            const auto [it, first] = latest_account.try_emplace(name, &entry, &account);
            if (!first && entry.figures_read_order > it->second.first->figures_read_order) it->second = {&entry, &account};
        }
        // A session without accounts gets a set of its own, named by its key; otherwise all such
        // sessions would share the empty set and count as one.
        std::string set = names.empty() ? "session " + key : "";
        // The names come sorted and without repeats, so sessions listing 7, 8 and 8, 7, 7 have the
        // same set.
        for (const auto& name : names) set += name + " ";
        const auto [it, first] = latest_set.try_emplace(set, &entry);
        if (!first && entry.figures_read_order > it->second->figures_read_order) it->second = &entry;
    }
    Wide equity = 0, day_pnl = 0, realized = 0;
    GroupReading reading;
    GroupTotals& totals = reading.totals;
    for (const auto& [name, latest] : latest_account) {
        const auto& [entry, account] = latest;
        // Equity starts as the balance and the realized result as missing; both are filled in
        // below when the session has results for this account.
        AccountReading one{name, account->balance, std::nullopt, account->balance, entry->round_trip_count,
                           entry->trade_count, entry->contracts};
        one.read_at = entry->figures_read_at.value_or(0);
        one.read_order = entry->figures_read_order;
        one.contract_trips = entry->round_trips_by_contract;
        one.trip_results = entry->trip_results_by_contract;
        // Counts the accounts as listed, so a session listing one account twice does not pass as
        // having a sole account.
        one.sole_account = entry->accounts.size() == 1;
        equity += to_micro_units(account->balance);
        for (const auto& results : entry->account_results) {
            if (results.id != account->id) continue;
            // The open result is added whatever day it was read, unlike the realized results,
            // which stay missing unless the reading is of this trading day.
            one.equity += results.open;
            if (today(*entry)) one.realized = results.realized;
            if (today(*entry)) one.week_realized = results.week_realized;
            one.balance_unread = results.balance_unread;
            one.open_size = results.open_size;
            one.positions = results.positions;
            equity += to_micro_units(results.open);
            if (today(*entry)) {
                // The first figure is widened before the addition, as two figures near the limit
                // would overflow 64 bits.
                day_pnl += Wide{to_micro_units(results.realized)} + to_micro_units(results.open);
                realized += to_micro_units(results.realized);
            }
            // Only the first result with this id counts, should the session hold several.
            break;
        }
        reading.accounts.push_back(one);
    }
    for (const auto& [set, entry] : latest_set) {
        // Exposure is added before the day is checked and the day's activity after it, so a stale
        // session still shows its contracts but no trades.
        totals.contracts += entry->contracts;
        totals.open_positions += entry->open_positions;
        totals.contracts_one_symbol = std::max(totals.contracts_one_symbol, entry->max_symbol_contracts);
        if (!today(*entry)) continue;
        totals.trades += entry->trade_count;
        totals.round_trips += entry->round_trip_count;
        // The minimum begins at the totals' starting score, so a score of 120 does not raise it.
        if (!std::isnan(entry->psi)) totals.lowest_discipline_score = std::min(totals.lowest_discipline_score, entry->psi);
    }
    // Divided only once, after the whole sum, so no rounding builds up from account to account.
    totals.equity = static_cast<double>(equity) / 1e6;
    totals.day_pnl = static_cast<double>(day_pnl) / 1e6;
    totals.realized_pnl = static_cast<double>(realized) / 1e6;
    return reading;
}

// Random changes of the kinds the service makes: polls writing figures (now,
// before the last boundary, or never read, in any order), broker and demo
// flags changing, sessions replaced and removed, accounts listed by several
// sessions, the clock running over trading days.
class RandomFeeds {
public:
    // A fixed seed makes a failing step come up again on the next run with the same standard
    // library.
    explicit RandomFeeds(unsigned seed) : random_(seed) {}

    // Applies one random change to the map under test and to the model alike, or moves the clock
    // on. The two must hold equal entries after each call.
    void step(FeedMap& feeds, std::map<std::string, FeedEntry>& model, UnixSeconds& now) {
        // Eight keys are few enough that sessions are often replaced, removed and added again.
        const std::string key = "s" + std::to_string(pick(0, 7));
        const bool present = model.contains(key);
        switch (pick(0, 9)) {
            case 0:
                feeds.erase(key);
                model.erase(key);
                return;
            case 1:
                now += pick(0, 9) * 3600 + pick(0, 59);  // often across 17:00 US Eastern
                return;
            case 2: {
                FeedEntry entry;
                poll(entry, now);
                feeds.insert_or_assign(key, entry);
                model.insert_or_assign(key, entry);
                return;
            }
            // Seven draws in ten change a session in place, the most frequent kind of step; if the
            // key is absent, the step does nothing.
            default:
                if (!present) return;
                const auto change = [&](FeedEntry& entry) {
                    // One change in five moves the session to another group with its figures
                    // untouched; the rest write new figures.
                    if (pick(0, 4) == 0) {
                        regroup(entry);
                    } else {
                        poll(entry, now);
                    }
                };
                change(model.at(key));
                // The changed model entry is copied over. Running the change a second time would
                // draw other random numbers and the two would part.
                feeds.change(key, [&](FeedEntry& entry) { entry = model.at(key); });
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // A figure in cents with a stray fraction now and then, of any size a
    // balance or a day's result takes.
    double money() {
        // Up to 20,000.00 either way. One in four is multiplied by up to 1000 and given a fraction
        // finer than a micro unit, which tests that both sides round alike.
        const double cents = pick(-2'000'000, 2'000'000) / 100.0;
        return pick(0, 3) == 0 ? cents * pick(1, 1000) + pick(0, 999) / 1e7 : cents;
    }

    // One count in ten lies within three of the largest 32-bit value, so that adding two such
    // counts goes past 32 bits.
    std::uint32_t count() {
        return pick(0, 9) == 0 ? std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(pick(0, 3))
                               : static_cast<std::uint32_t>(pick(0, 4));
    }

    // An empty broker and tradovate fall into the same group, so a change of broker does not
    // always change the group.
    void regroup(FeedEntry& entry) {
        static const char* const brokers[] = {"", "tradovate", "ninjatrader", "rithmic"};
        entry.broker = brokers[pick(0, 3)];
        entry.demo = pick(0, 1) == 1;
    }

    void poll(FeedEntry& entry, UnixSeconds now) {
        // One poll in six leaves the session never read and one in six dates it a full day back;
        // the others lie within the last 30 seconds, which may still be before a reset just
        // passed.
        const int when = pick(0, 5);
        if (when == 0) {
            entry.figures_read_at.reset();
        } else {
            entry.figures_read_at = when == 1 ? now - 86'400 : now - pick(0, 30);
        }
        entry.figures_read_order = pick(0, 5);  // equal and older readings of an account too
        const int score = pick(0, 6);
        // A draw of 0 gives a score that is not a number; the others give 20 to 120 in steps of
        // 20.
        entry.psi = score == 0 ? std::numeric_limits<double>::quiet_NaN() : score * 20.0;  // 120 above the scale
        entry.trade_count = count();
        entry.round_trip_count = count();
        entry.contracts = count();
        entry.open_positions = count();
        entry.max_symbol_contracts = static_cast<std::uint32_t>(pick(0, 3));  // shared extremes that fall
        entry.accounts.clear();
        entry.account_results.clear();
        // Up to two accounts with ids from 1 to 4, so sessions often share an account, and one
        // session may list the same account twice or none.
        for (int account = pick(0, 2); account > 0; --account) {
            const std::int64_t id = pick(1, 4);
            entry.accounts.push_back(AccountSnapshot{id, "A", money(), 0, "", "", entry.demo});
            // One account in three has no results, leaving just its balance.
            if (pick(0, 2) == 0) continue;
            const std::optional<double> week = pick(0, 1) == 0 ? std::nullopt : std::optional<double>(money());
            entry.account_results.push_back(AccountResults{id, money(), money(), week, pick(0, 3) == 0, count()});
        }
    }

    std::mt19937 random_;
};

// Every step is followed by a full comparison, so a failure names the seed and the first step
// after which the ledger strayed.
TEST(GroupLedger, KeptFiguresEqualAFreshSumAfterAnyChanges) {
    const std::string_view groups[] = {"tradovate", "tradovate-demo", "ninjatrader", "ninjatrader-demo",
                                       "rithmic",   "rithmic-demo",   "none"};
    for (const unsigned seed : {1u, 2u, 3u}) {
        RandomFeeds random(seed);
        FeedMap feeds;
        std::map<std::string, FeedEntry> model;
        UnixSeconds now = morning;
        for (int step = 0; step < 2000; ++step) {
            random.step(feeds, model, now);
            // The groups expected are those of the sessions in the model, sorted and without
            // repeats. A group must vanish from the ledger when its last session leaves or changes
            // broker.
            std::vector<std::string> present;
            for (const auto& [key, entry] : model) present.push_back(broker_group_key(entry.broker, entry.demo));
            std::sort(present.begin(), present.end());
            present.erase(std::unique(present.begin(), present.end()), present.end());
            ASSERT_EQ(feeds.ledger().groups(), present) << "seed " << seed << " step " << step;
            for (const auto group : groups) {
                // The day before is read as well, so the ledger must answer for either day at any
                // time, in either order, and cannot throw figures away once the clock has passed a
                // reset.
                for (const UnixSeconds read_at : {now, now - 86'400}) {
                    const GroupReading kept = feeds.ledger().read(group, read_at);
                    const GroupReading fresh = walked(model, group, read_at);
                    // Totals are compared exactly, without a tolerance, as both sides should sum
                    // whole micro units.
                    ASSERT_EQ(kept.totals, fresh.totals) << "seed " << seed << " step " << step << " " << group;
                    ASSERT_EQ(kept.accounts, fresh.accounts) << "seed " << seed << " step " << step << " " << group;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vb
