#include "psi/round_trips.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "clock/trading_clock.hpp"

namespace vb {
namespace {

// A fill `seconds` after 2024-03-05 14:00:00Z.
Fill fill(int seconds, const char* action, std::int64_t qty, double price, std::int64_t contract = 1,
          std::optional<std::string> symbol = "ESH4") {
    const std::int64_t base = 1709647200;
    const auto ts = format_rfc3339_utc(base + seconds).value();
    return Fill{ts, contract, std::move(symbol), action, qty, price};
}

TEST(BuildRoundTrips, FifoTripsPerContract) {
    struct Case {
        const char* name;
        std::vector<Fill> fills;
        std::vector<RoundTrip> trips;
    };
    const std::int64_t t0 = 1709647200;
    const Case cases[] = {
        {"partial exits average the exit price",
         {fill(0, "Buy", 2, 100), fill(10, "Sell", 1, 101), fill(20, "Sell", 1, 103)},
         {{"ESH4", "long", 2, 100, 102, t0, t0 + 20, 4}}},
        {"adds average the entry price; one tranche wins, one loses",
         {fill(0, "Buy", 1, 100), fill(10, "Buy", 1, 102), fill(20, "Sell", 2, 101)},
         {{"ESH4", "long", 2, 101, 101, t0, t0 + 20, 0}}},
        {"a reversal closes the trip and opens one on the other side",
         {fill(0, "Buy", 1, 100), fill(10, "Sell", 3, 99), fill(20, "Buy", 2, 97)},
         {{"ESH4", "long", 1, 100, 99, t0, t0 + 10, -1}, {"ESH4", "short", 2, 99, 97, t0 + 10, t0 + 20, 4}}},
        {"a short trip", {fill(0, "Sell", 1, 50), fill(5, "Buy", 1, 48)}, {{"ESH4", "short", 1, 50, 48, t0, t0 + 5, 2}}},
        {"a position left open makes no trip", {fill(0, "Buy", 1, 100), fill(5, "Sell", 3, 101)},
         {{"ESH4", "long", 1, 100, 101, t0, t0 + 5, 1}}},
        {"other spellings and zero quantities take no part",
         {fill(0, "buy", 1, 100), fill(1, "B", 1, 100), fill(2, "SELL", 1, 100), fill(3, "Buy", 0, 100)},
         {}},
        {"a quantity without a magnitude takes no part",
         {fill(0, "Buy", std::numeric_limits<std::int64_t>::min(), 100), fill(1, "Buy", 1, 100), fill(2, "Sell", 1, 101)},
         {{"ESH4", "long", 1, 100, 101, t0 + 1, t0 + 2, 1}}},
        {"interleaved contracts come out in closing order",
         {fill(0, "Buy", 1, 10, 1), fill(1, "Buy", 1, 20, 2, "NQ"), fill(2, "Sell", 1, 25, 2, "NQ"), fill(3, "Sell", 1, 11, 1)},
         {{"NQ", "long", 1, 20, 25, t0 + 1, t0 + 2, 5}, {"ESH4", "long", 1, 10, 11, t0, t0 + 3, 1}}},
        {"no symbol names the trip by contract id; a later symbol does not rename it",
         {fill(0, "Buy", 1, 10, 77, std::nullopt), fill(1, "Sell", 1, 12, 77, "LATE")},
         {{"77", "long", 1, 10, 12, t0, t0 + 1, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(build_round_trips(c.fills), c.trips) << c.name;
}

TEST(BuildRoundTrips, OrderIsByTimeThenInputOrder) {
    // Same second: input order, whatever the fraction says.
    std::vector<Fill> fills = {
        {"2024-03-05T14:00:00.900Z", 1, "ES", "Buy", 1, 100},
        {"2024-03-05T14:00:00.100Z", 1, "ES", "Sell", 1, 105},
        // Earlier time, later in the list: taken first.
        {"2024-03-05T13:00:00Z", 2, "NQ", "Sell", 1, 7},
        {"2024-03-05T13:00:01+00:00", 2, "NQ", "Buy", 1, 6},
    };
    const auto trips = build_round_trips(fills);
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0].symbol, "NQ");
    EXPECT_EQ(trips[1].side, "long");
    EXPECT_EQ(trips[1].pnl, 5);
}

TEST(FillTime, UnreadableTimestampsCountAsZero) {
    const std::pair<const char*, std::int64_t> table[] = {
        {"2024-03-05T14:30:00Z", 1709649000}, {"2024-03-05 14:30:00.75Z", 1709649000}, {"2024-03-05t14:30:00-01:00", 1709652600},
        {"2024-03-05T14:30:00", 0},           {"", 0},                                 {"yesterday", 0},
    };
    for (const auto& [ts, want] : table) EXPECT_EQ(fill_time(Fill{ts, 1, {}, "Buy", 1, 1}), want) << ts;
}

// Fills for one trip per row: entry at `entry`, exit at `exit` (seconds after
// the base), `qty` contracts, result `pnl`; each trip on its own contract.
struct TripSpec {
    int entry;
    int exit;
    double pnl;
    std::int64_t qty = 1;
};

std::vector<Fill> fills_for(const std::vector<TripSpec>& specs) {
    std::vector<Fill> fills;
    std::int64_t contract = 100;
    for (const auto& s : specs) {
        fills.push_back(fill(s.entry, "Buy", s.qty, 100, contract));
        fills.push_back(fill(s.exit, "Sell", s.qty, 100 + s.pnl / static_cast<double>(s.qty), contract));
        ++contract;
    }
    return fills;
}

TEST(PsiScore, NoTripsScoresFullMarks) {
    EXPECT_EQ(psi_score({}), TripStats{});
    EXPECT_EQ(psi_score({fill(0, "Buy", 1, 100)}), TripStats{});
}

TEST(PsiScore, Penalties) {
    struct Case {
        const char* name;
        std::vector<TripSpec> trips;
        double psi;
    };
    const Case cases[] = {
        // Trips spaced 1000 s apart and held 100 s unless said otherwise.
        {"three losses then a win: A = 18",
         {{0, 100, -1}, {1000, 1100, -1}, {2000, 2100, -1}, {3000, 3100, 5}}, 82},
        {"six losses: A = 30", {{0, 100, -1}, {1000, 1100, -1}, {2000, 2100, -1}, {3000, 3100, -1}, {4000, 4100, -1}, {5000, 5100, -1}}, 70},
        {"re-entry 60 s after a loss: B = 8", {{0, 100, -1}, {160, 400, 1}}, 86},
        {"re-entry 61 s after a loss: no B", {{0, 100, -1}, {161, 400, 1}}, 94},
        {"losses held longer than 1.5 x wins: C = 15", {{0, 1000, -1}, {5000, 5100, 1}}, 79},
        {"only wins, however long: no C", {{0, 10000, 1}, {20000, 20001, 1}}, 100},
        {"peaks 1, 1, 2, 4: median 2, one oversized: D = 5",
         {{0, 100, 1, 1}, {1000, 1100, 1, 1}, {2000, 2100, 1, 2}, {3000, 3100, 1, 4}}, 95},
        {"peaks 1, 2: median 2, none oversized", {{0, 100, 1, 1}, {1000, 1100, 1, 2}}, 100},
        {"entries at 0, 100, 200, 300, 301: burst of 4, no E", {{0, 1, 1}, {100, 101, 1}, {200, 201, 1}, {300, 301, 1}, {301, 302, 1}}, 100},
        {"and one more at 302: burst of 5, E = 4",
         {{0, 1, 1}, {100, 101, 1}, {200, 201, 1}, {300, 301, 1}, {301, 302, 1}, {302, 303, 1}}, 96},
        {"ten entries within a minute: E = 16",
         {{0, 1, 1}, {5, 6, 1}, {10, 11, 1}, {15, 16, 1}, {20, 21, 1}, {25, 26, 1}, {30, 31, 1}, {35, 36, 1}, {40, 41, 1}, {45, 46, 1}},
         84},
    };
    for (const auto& c : cases) EXPECT_EQ(psi_score(fills_for(c.trips)).psi, c.psi) << c.name;
}

TEST(PsiScore, EveryPenaltyAtItsCapReachesZero) {
    // Ten quick losing re-entries held 15 s (A 30, B 24, E 16), then three
    // oversized wins held 1 s (C 15, D 15).
    std::vector<TripSpec> specs;
    for (int i = 0; i < 10; ++i) specs.push_back({i * 20, i * 20 + 15, -1});
    for (int i = 0; i < 3; ++i) specs.push_back({250 + i, 251 + i, 1, 9});
    EXPECT_EQ(psi_score(fills_for(specs)).psi, 0);
}

TEST(PsiScore, Statistics) {
    const auto stats = psi_score(fills_for({{0, 100, 30}, {1000, 1100, -10}, {2000, 2100, 0}, {3000, 3100, -20}, {4000, 4100, -10}}));
    EXPECT_EQ(stats.round_trips, 5u);
    EXPECT_DOUBLE_EQ(stats.win_rate, 0.4);  // the 0 result counts as a win
    EXPECT_DOUBLE_EQ(stats.risk_reward, 15.0 / (40.0 / 3.0));
    EXPECT_EQ(stats.consecutive_losses, 2u);

    const auto after_win = psi_score(fills_for({{0, 100, -1}, {1000, 1100, -1}, {2000, 2100, -1}, {3000, 3100, 5}}));
    EXPECT_EQ(after_win.consecutive_losses, 0u);
    EXPECT_EQ(psi_score(fills_for({{0, 100, 5}})).risk_reward, 0);
}

}  // namespace
}  // namespace vb
