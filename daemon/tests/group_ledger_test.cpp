#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "state/broker_group.hpp"
#include "state/feed_map.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// Wednesday 16 December 2026, 10:00 US Eastern; that trading day ends at 17:00.
const UnixSeconds morning = test::utc(2026, 12, 16, 15);
const UnixSeconds day_end = test::utc(2026, 12, 16, 22);

FeedEntry session(std::string broker, bool demo, double realized, double open, double score, std::uint32_t one_symbol) {
    FeedEntry e;
    e.broker = std::move(broker);
    e.demo = demo;
    e.realized_pnl = realized;
    e.open_pnl = open;
    e.psi = score;
    e.trade_count = 2;
    e.contracts = 4;
    e.max_symbol_contracts = one_symbol;
    e.open_positions = 1;
    e.round_trip_count = 3;
    e.figures_read_at = morning;
    e.accounts = {AccountSnapshot{1, "a", 1000.0, 0.0, "", "", demo}, AccountSnapshot{2, "b", 500.0, 0.0, "", "", demo}};
    return e;
}

GroupTotals group_totals(const FeedMap& feeds, std::string_view group, UnixSeconds read_at) {
    return feeds.ledger().read(group, read_at).totals;
}

TEST(GroupTotals, FoldsTheGroupsSessions) {
    const FeedMap feeds{
        {"live-1", session("tradovate", false, -100, 20, 80, 3)},
        {"live-2", session("", false, 50, -10, std::numeric_limits<double>::quiet_NaN(), 5)},
        {"demo", session("tradovate", true, 999, 999, 1, 99)},
        {"nt", session("ninjatrader", false, 999, 999, 1, 99)},
    };
    EXPECT_EQ(group_totals(feeds, "tradovate", morning), (GroupTotals{-40, 80, -50, 3010, 4, 8, 5, 2, 6}));
    EXPECT_EQ(group_totals(feeds, "tradovate-demo", morning).contracts_one_symbol, 99u);
    EXPECT_EQ(group_totals(feeds, "none", morning), GroupTotals{});
    EXPECT_EQ(feeds.ledger().groups(), (std::vector<std::string>{"ninjatrader", "tradovate", "tradovate-demo"}));

    FeedMap empty_broker_demo{{"k", session("", true, 1, 0, 50, 0)}};
    EXPECT_EQ(group_totals(empty_broker_demo, "tradovate-demo", morning).realized_pnl, 1);
}

// A poll read just after 17:00 sees the new day: a session last read before
// it (or never) adds no results of the day, yet its balances and open
// positions, the last known exposure, still count.
TEST(GroupTotals, ResultsOfAnotherTradingDayDoNotCount) {
    FeedMap feeds{{"read-before", session("tradovate", false, -650, -20, 40, 3)},
                  {"never-read", session("tradovate", false, -900, 0, 10, 1)}};
    feeds.change("read-before", [](FeedEntry& e) { e.figures_read_at = day_end - 1; });
    feeds.change("never-read", [](FeedEntry& e) { e.figures_read_at.reset(); });

    const GroupTotals before = group_totals(feeds, "tradovate", day_end - 1);
    EXPECT_EQ(before.day_pnl, -670);
    EXPECT_EQ(before.trades, 2u);

    const GroupTotals after = group_totals(feeds, "tradovate", day_end + 1);
    EXPECT_EQ(after, (GroupTotals{0, 100, 0, 2980, 0, 8, 3, 2, 0}));
}


TEST(GroupLedger, MoneyFiguresRoundOnceToMicroUnits) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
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

// The oracle: the group's reading summed afresh over every session.
GroupReading walked(const std::map<std::string, FeedEntry>& feeds, std::string_view group, UnixSeconds read_at) {
    __extension__ typedef __int128 Wide;
    Wide equity = 0, day_pnl = 0, realized = 0;
    GroupReading reading;
    GroupTotals& totals = reading.totals;
    const UnixSeconds day_end = next_daily_reset(read_at);
    for (const auto& [key, entry] : feeds) {
        if (!in_broker_group(entry.broker, entry.demo, group)) continue;
        const bool today = entry.figures_read_at && next_daily_reset(*entry.figures_read_at) == day_end;
        equity += to_micro_units(entry.open_pnl);
        for (const auto& account : entry.accounts) {
            equity += to_micro_units(account.balance);
            AccountReading one{std::string(entry.demo ? "demo/" : "live/") + std::to_string(account.id), account.balance,
                               std::nullopt, account.balance, entry.round_trip_count, entry.trade_count,
                               entry.contracts};
            one.read_at = entry.figures_read_at.value_or(0);
            one.read_order = entry.figures_read_order;
            one.contract_trips = entry.round_trips_by_contract;
            one.sole_account = entry.accounts.size() == 1;
            for (const auto& results : entry.account_results) {
                if (results.id != account.id) continue;
                one.equity += results.open;
                if (today) one.realized = results.realized;
                if (today) one.week_realized = results.week_realized;
                one.balance_unread = results.balance_unread;
                one.open_size = results.open_size;
                one.positions = results.positions;
                break;
            }
            reading.accounts.push_back(one);
        }
        totals.contracts += entry.contracts;
        totals.open_positions += entry.open_positions;
        totals.contracts_one_symbol = std::max(totals.contracts_one_symbol, entry.max_symbol_contracts);
        if (!today) continue;
        day_pnl += Wide{to_micro_units(entry.realized_pnl)} + to_micro_units(entry.open_pnl);
        realized += to_micro_units(entry.realized_pnl);
        totals.trades += entry.trade_count;
        totals.round_trips += entry.round_trip_count;
        if (!std::isnan(entry.psi)) totals.lowest_discipline_score = std::min(totals.lowest_discipline_score, entry.psi);
    }
    totals.equity = static_cast<double>(equity) / 1e6;
    totals.day_pnl = static_cast<double>(day_pnl) / 1e6;
    totals.realized_pnl = static_cast<double>(realized) / 1e6;
    return reading;
}

// Random changes of the kinds the service makes: polls writing figures (now,
// before the last boundary, or never read), broker and demo flags changing,
// sessions replaced and removed, the clock running over trading days.
class RandomFeeds {
public:
    explicit RandomFeeds(unsigned seed) : random_(seed) {}

    void step(FeedMap& feeds, std::map<std::string, FeedEntry>& model, UnixSeconds& now) {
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
            default:
                if (!present) return;
                const auto change = [&](FeedEntry& entry) {
                    if (pick(0, 4) == 0) {
                        regroup(entry);
                    } else {
                        poll(entry, now);
                    }
                };
                change(model.at(key));
                feeds.change(key, [&](FeedEntry& entry) { entry = model.at(key); });
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // A figure in cents with a stray fraction now and then, of any size a
    // balance or a day's result takes.
    double money() {
        const double cents = pick(-2'000'000, 2'000'000) / 100.0;
        return pick(0, 3) == 0 ? cents * pick(1, 1000) + pick(0, 999) / 1e7 : cents;
    }

    std::uint32_t count() {
        return pick(0, 9) == 0 ? std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(pick(0, 3))
                               : static_cast<std::uint32_t>(pick(0, 4));
    }

    void regroup(FeedEntry& entry) {
        static const char* const brokers[] = {"", "tradovate", "ninjatrader", "rithmic"};
        entry.broker = brokers[pick(0, 3)];
        entry.demo = pick(0, 1) == 1;
    }

    void poll(FeedEntry& entry, UnixSeconds now) {
        const int when = pick(0, 5);
        if (when == 0) {
            entry.figures_read_at.reset();
        } else {
            entry.figures_read_at = when == 1 ? now - 86'400 : now - pick(0, 30);
        }
        entry.realized_pnl = money();
        entry.open_pnl = money();
        const int score = pick(0, 6);
        entry.psi = score == 0 ? std::numeric_limits<double>::quiet_NaN() : score * 20.0;  // 120 above the scale
        entry.trade_count = count();
        entry.round_trip_count = count();
        entry.contracts = count();
        entry.open_positions = count();
        entry.max_symbol_contracts = static_cast<std::uint32_t>(pick(0, 3));  // shared extremes that fall
        entry.accounts.clear();
        entry.account_results.clear();
        for (int account = pick(0, 2); account > 0; --account) {
            const std::int64_t id = pick(1, 4);
            entry.accounts.push_back(AccountSnapshot{id, "A", money(), 0, "", "", entry.demo});
            if (pick(0, 2) == 0) continue;
            const std::optional<double> week = pick(0, 1) == 0 ? std::nullopt : std::optional<double>(money());
            entry.account_results.push_back(AccountResults{id, money(), money(), week, pick(0, 3) == 0, count()});
        }
    }

    std::mt19937 random_;
};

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
            std::vector<std::string> present;
            for (const auto& [key, entry] : model) present.push_back(broker_group_key(entry.broker, entry.demo));
            std::sort(present.begin(), present.end());
            present.erase(std::unique(present.begin(), present.end()), present.end());
            ASSERT_EQ(feeds.ledger().groups(), present) << "seed " << seed << " step " << step;
            for (const auto group : groups) {
                for (const UnixSeconds read_at : {now, now - 86'400}) {
                    const GroupReading kept = feeds.ledger().read(group, read_at);
                    const GroupReading fresh = walked(model, group, read_at);
                    ASSERT_EQ(kept.totals, fresh.totals) << "seed " << seed << " step " << step << " " << group;
                    ASSERT_EQ(kept.accounts, fresh.accounts) << "seed " << seed << " step " << step << " " << group;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vb
