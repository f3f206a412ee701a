/*
 * Checks one polling cycle of the broker, first through the pure functions that turn its JSON
 * lists into position sizes, fills and round trips, then through poll_broker as a whole. A cycle
 * asks for accounts, fills, a cash balance per account, positions and contract names, in that
 * order, and ScriptedClient hands out its answers in sequence, so the scripts must follow it. A
 * failed balance or an unreadable figure ends the cycle with an error, whereas a failed contract
 * lookup merely costs the name.
 */
#include "tradovate/poll_cycle.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "scripted_http.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::ScriptedClient;

const std::string base = "https://rest.test/v1";

// Reading value() at once means a typing mistake in a test's JSON fails that test instead of
// passing as an empty list.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

// The three totals are the summed sizes, the largest sum on one contract and the number of open
// positions. Sizes are absolute: 2 and -3 on contract 1 make 5 there, not a net of -1, and with 1
// on contract 2 the sum is 6 over 3 positions.
TEST(PollCycle, PositionCountersSumSizesAndTakeTheLargestContract) {
    struct Case {
        const char* name;
        const char* list;
        PositionTotals expected;
    };
    // A fractional size is skipped while a whole float counts: -2.0 and 1.5 give 2 in one
    // position. A position without a contract id still adds to the sum and the count.
    const Case cases[] = {
        {"two on one contract, one on another",
         R"([{"contractId":1,"netPos":2},{"contractId":1,"netPos":-3},{"contractId":2,"netPos":1}])", {6, 5, 3}},
        {"flat position skipped", R"([{"contractId":1,"netPos":0},{"contractId":2,"netPos":4}])", {4, 4, 1}},
        {"no contract id: counted in no contract sum", R"([{"netPos":5},{"contractId":2,"netPos":1}])", {6, 1, 2}},
        {"not an array", R"({"netPos":5})", {0, 0, 0}},
        {"whole float and a fraction", R"([{"contractId":3,"netPos":-2.0},{"contractId":3,"netPos":1.5}])", {2, 2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(position_totals(parse(c.list)), c.expected) << c.name;
}

TEST(PollCycle, OpenSizesAreEachAccountsAndTheUnattributedCountForAll) {
    // Account 7 holds 2 + 1 = 3. The lots with account id 7.5 and with none are unattributed, 1 +
    // 2 = 3, and are added to whichever account is asked for, so account 7 answers 6.
    const OpenSizes open = open_sizes(parse(R"([{"accountId":7,"contractId":1,"netPos":2},{"accountId":7,"contractId":2,"netPos":-1},
        {"accountId":8,"contractId":1,"netPos":0},{"accountId":9,"netPos":4},{"accountId":7.5,"netPos":1},{"netPos":-2}])"));
    EXPECT_EQ(open.by_account, (std::map<std::int64_t, std::uint32_t>{{7, 3}, {9, 4}}));
    EXPECT_EQ(open.unattributed, 3u) << "an account id with a fraction names no account";
    EXPECT_EQ(open.of(7), 6u);
    EXPECT_EQ(open.of(8), 3u) << "a flat position holds nothing";
    // Signed sums, unlike the sizes above: the unattributed 1 and -2 net to -1 under the empty
    // contract key. For account 9 its own 4 joins them, giving 3.
    EXPECT_EQ(open.nets_of(7), (ContractNets{{"1", 2}, {"2", -1}, {"", -1}})) << "its own and the unattributed, signed";
    EXPECT_EQ(open.nets_of(9), (ContractNets{{"", 3}})) << "a lot with no contract id counts under none";
    EXPECT_EQ(open_sizes(parse(R"({"accountId":7,"netPos":1})")), OpenSizes{});
}

TEST(PollCycle, RoundTripsAreCountedByContract) {
    const std::vector<Fill> fills = {
        {"2026-12-16T15:00:00Z", 1, {}, "Buy", 1, 100},  {"2026-12-16T15:00:01Z", 2, {}, "Buy", 1, 50},
        {"2026-12-16T15:00:02Z", 2, {}, "Sell", 1, 49},  {"2026-12-16T15:00:03Z", 1, {}, "Sell", 2, 99},
        {"2026-12-16T15:00:04Z", 3, {}, "Sell", 1, 10},
    };
    // Contract 1 reversed (its long trip closed, a short one open), 2 closed
    // beside it, 3 still open.
    const ContractTrips trips = trips_by_contract(fills);
    // Contract 1 buys 1 at 100 and sells 2 at 99: one lot closes the trip at -1 and the other
    // opens a short, which is not counted until it closes. The results are price differences, with
    // no contract multiplier.
    EXPECT_EQ(trips, (ContractTrips{{"1", {-1.0}}, {"2", {-1.0}}})) << "each trip's result from its prices";
    EXPECT_EQ(trip_counts(trips), (std::map<std::string, std::uint32_t>{{"1", 1}, {"2", 1}}));
}

// A lot of contract 1 held into the day: trading on top of it is part of
// its trip, closing it and opening another closes one.
TEST(PollCycle, ALotHeldIntoTheDayStartsItsContractsTrips) {
    // Starting from one held lot the position goes 1, 2, 1 and never reaches flat, so no trip
    // closes.
    const std::vector<Fill> on_top = {{"2026-12-16T15:00:00Z", 1, {}, "Buy", 1, 100},
                                      {"2026-12-16T15:00:01Z", 1, {}, "Sell", 1, 99}};
    // The same two trades in the other order go 1, 0, 1: the sale closes the held lot and the
    // purchase opens a new trip.
    const std::vector<Fill> through_flat = {{"2026-12-16T15:00:00Z", 1, {}, "Sell", 1, 99},
                                            {"2026-12-16T15:00:01Z", 1, {}, "Buy", 1, 100}};
    const ContractNets held{{"1", 1}};
    EXPECT_EQ(trips_by_contract(on_top, held), ContractTrips{});
    EXPECT_EQ(trips_by_contract(through_flat, held), (ContractTrips{{"1", {std::nullopt}}})) << "its opening price unknown";
    EXPECT_EQ(trips_by_contract(on_top), (ContractTrips{{"1", {-1.0}}})) << "control: from flat";

    // The session's positions, its accounts' and the unattributed, less
    // what the day's fills moved.
    const OpenSizes open = open_sizes(parse(R"([{"accountId":7,"contractId":1,"netPos":1},
        {"accountId":8,"contractId":2,"netPos":-2},{"contractId":2,"netPos":1}])"));
    // Contract 2 stands at -1 over both lots and was sold once today, so -1 - (-1) = 0 was held
    // and the entry is dropped. Contract 3 was bought and sold, moving nothing.
    const std::vector<Fill> today = {{"2026-12-16T15:00:00Z", 2, {}, "Sell", 1, 50},
                                     {"2026-12-16T15:00:01Z", 3, {}, "Buy", 1, 10},
                                     {"2026-12-16T15:00:02Z", 3, {}, "Sell", 1, 11}};
    EXPECT_EQ(held_into_day(open, on_top), (ContractNets{{"1", 1}, {"2", -1}}));
    EXPECT_EQ(held_into_day(open, today), (ContractNets{{"1", 1}}));
}

// The start itself belongs to the day and the second before it does not. A timestamp that cannot
// be read is left out, and an offset of +00:00 is read like Z.
TEST(PollCycle, TodaysFillsStartAtTheTradingDayStartInclusive) {
    const UnixSeconds day_start = test::utc(2026, 12, 16, 22);  // 17:00 EST
    std::vector<Fill> fills = {
        {"2026-12-16T22:00:00Z", 1, {}, "Buy", 1, 100},
        {"2026-12-16T21:59:59Z", 1, {}, "Sell", 1, 101},
        {"yesterday", 1, {}, "Sell", 1, 102},
        {"2026-12-17T01:00:00+00:00", 1, {}, "Sell", 1, 103},
    };
    const auto today = fills_since(fills, day_start);
    ASSERT_EQ(today.size(), 2u);
    EXPECT_EQ(today[0].price, 100);
    EXPECT_EQ(today[1].price, 103);
}

// One bad element must not cost the readable fills beside it, and an answer that is no list gives
// no fills.
TEST(PollCycle, FillListSkipsUnreadableElements) {
    const auto fills = read_fill_list(parse(
        R"([{"timestamp":"2026-12-16T22:00:00Z","contractId":4,"action":"Buy","qty":1,"price":10},{"contractId":"x"},7])"));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].contract_id, 4);
    EXPECT_TRUE(read_fill_list(parse(R"({"a":1})")).empty());
}

// A trip is recognised by its other fields, not by exit price or P&L. The stored version wins, so
// the P&L of 50 stays although the new reading says -7, and a trip repeated within the new list is
// added once.
TEST(PollCycle, MergeKeepsHistoryAndAddsOnlyNewTrips) {
    const RoundTrip old{"ESZ6", "long", 1, 100, 101, 10, 20, 50};
    RoundTrip same_but_other_pnl = old;
    same_but_other_pnl.pnl = -7;
    same_but_other_pnl.exit_price = 99;
    const RoundTrip fresh{"ESZ6", "short", 2, 100, 99, 30, 40, 100};
    EXPECT_EQ(merge_trips({old}, {same_but_other_pnl, fresh, fresh}), (std::vector<RoundTrip>{old, fresh}));
    EXPECT_EQ(merge_trips({}, {fresh, fresh}), (std::vector<RoundTrip>{fresh}));
}

// The scripted broker answers in the order of a cycle.
void script_accounts_and_fills(ScriptedClient& client) {
    // The entry without an id is skipped and account 8, having no name, is called by its number.
    // The last fill is a week old: it counts for no trade today, but its contract is still looked
    // up.
    client.answer(200, R"([{"id":7,"name":"A7"},{"name":"no id"},{"id":8}])")
        .answer(200, R"([{"timestamp":"2026-12-17T01:00:00Z","contractId":5,"action":"Buy","qty":1,"price":10,"symbol":"OLD"},
                        {"timestamp":"2026-12-17T01:05:00Z","contractId":5,"action":"Sell","qty":1,"price":12},
                        {"timestamp":"2026-12-10T01:05:00Z","contractId":9,"action":"Buy","qty":1,"price":3}])");
}

TEST(PollCycle, GoodCycleSumsAccountsAndNamesFillsByContract) {
    ScriptedClient client;
    script_accounts_and_fills(client);
    // Account 7 gives totalCashValue and account 8 just cashBalance, so both ways of reading a
    // balance are exercised.
    client.answer(200, R"({"realizedPnL":-100.5,"openPnL":20,"totalCashValue":5000,"weekRealizedPnL":-300})")
        .answer(200, R"({"realizedPnL":-50,"openPnL":0,"cashBalance":1000})")
        .answer(200, R"([{"accountId":8,"contractId":5,"netPos":2}])")
        .answer(200, R"({"name":"ESZ6"})")
        .answer(404, "");
    // 02:00 UTC is four hours into the trading day that began at 22:00 UTC, so both fills of
    // contract 5 are today's.
    const auto result = poll_broker(client, base, "TOK", test::utc(2026, 12, 17, 2));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->realized_pnl, -150.5);
    EXPECT_EQ(result->open_pnl, 20);
    ASSERT_EQ(result->accounts.size(), 2u);
    // The account's result is realised plus open: -100.5 + 20 = -80.5.
    EXPECT_EQ(result->accounts[0], (AccountSnapshot{7, "A7", 5000, -80.5, "", "", false}));
    EXPECT_EQ(result->accounts[1], (AccountSnapshot{8, "8", 1000, -50, "", "", false}));
    EXPECT_EQ(result->trade_count, 2u);
    EXPECT_EQ(result->positions, (PositionTotals{2, 2, 1}));
    // The weekly figure stays empty for account 8, which sent none, so a missing figure is not
    // mistaken for a zero. Its position of 2 appears both as a size and as a signed net.
    EXPECT_EQ(result->account_results,
              (std::vector<AccountResults>{{7, -100.5, 20, -300, false, 0, {}}, {8, -50, 0, std::nullopt, false, 2, {{"5", 2}}}}));
    // The 2 held after a buy and a sell were held into the day: the fills
    // traded on top of them.
    EXPECT_EQ(result->held_into_day, (ContractNets{{"5", 2}}));
    EXPECT_EQ(result->todays_trips, ContractTrips{});
    // The trip list pairs the fills without the held lots, so it has a trip where todays_trips has
    // none. The looked-up name replaces the fill's own symbol OLD.
    ASSERT_EQ(result->trips.size(), 1u);
    EXPECT_EQ(result->trips[0].symbol, "ESZ6");
    EXPECT_EQ(result->stats.round_trips, 1u);

    // Two lists, two balances, positions and two contract lookups. The 404 for contract 9 does not
    // fail the cycle.
    ASSERT_EQ(client.requests.size(), 7u);
    EXPECT_EQ(client.requests[2].url, base + "/cashBalance/getcashbalancesnapshot");
    EXPECT_EQ(client.requests[2].body, R"({"accountId":7})");
    EXPECT_EQ(client.requests[5].url, base + "/contract/item?id=5");
    EXPECT_EQ(client.requests[6].url, base + "/contract/item?id=9");

    // The day's first cycle read nothing held into the day: the 2 were
    // bought since, and the buy and the sell are a trip of their own.
    ScriptedClient later;
    script_accounts_and_fills(later);
    later.answer(200, R"({"realizedPnL":0,"openPnL":0,"totalCashValue":5000})")
        .answer(200, R"({"realizedPnL":0,"openPnL":0,"cashBalance":1000})")
        .answer(200, R"([{"accountId":8,"contractId":5,"netPos":2}])");
    const ContractNets none_held;
    // Passing the known holdings, even an empty set, replaces the derivation from positions and
    // fills. From flat, buying at 10 and selling at 12 closes a trip of 2.
    const auto known = poll_broker(later, base, "TOK", test::utc(2026, 12, 17, 2), &none_held);
    ASSERT_TRUE(known.has_value()) << known.error().text;
    EXPECT_EQ(known->held_into_day, none_held);
    EXPECT_EQ(known->todays_trips, (ContractTrips{{"5", {2.0}}}));
}

// The first account was read well, yet no partial totals are returned: a sum lacking an account
// could hide its loss.
TEST(PollCycle, AFailedCashBalanceFailsTheWholeCycle) {
    ScriptedClient client;
    script_accounts_and_fills(client);
    client.answer(200, R"({"realizedPnL":1})").answer(500, "");
    const auto result = poll_broker(client, base, "TOK", test::utc(2026, 12, 17, 2));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CycleFailureKind::poll);
    EXPECT_EQ(result.error().text, "POST " + base + "/cashBalance/getcashbalancesnapshot -> 500 Internal Server Error");
}

// Unreadable figures end the cycle with their own kind, so the rules see no
// reading at all: neither a text loss nor losses that add up to infinity
// minus infinity (a P&L that is not a number) may pass as "no loss".
TEST(PollCycle, UnreadableCashFiguresFailTheCycle) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        std::string text;
    };
    // A missing figure is no error, as the first account of the second case shows. In the third
    // case each number is finite, but 1.7e308 twice exceeds the range of a double.
    const Case cases[] = {
        {"loss as text", R"({"realizedPnL":"-600"})", R"({})", "account A7: cash balance figure `realizedPnL` is not a finite number"},
        {"second account's open P&L a list", R"({"realizedPnL":-1})", R"({"openPnL":[-5]})",
         "account 8: cash balance figure `openPnL` is not a finite number"},
        {"realised sums to infinity, open to minus infinity", R"({"realizedPnL":1.7e308,"openPnL":-1.7e308})",
         R"({"realizedPnL":1.7e308,"openPnL":-1.7e308})", "cash balance figures add up past the range of a number"},
        {"balances overflow", R"({"cashBalance":1.7e308})", R"({"cashBalance":1.7e308})",
         "cash balance figures add up past the range of a number"},
    };
    for (const auto& c : cases) {
        ScriptedClient client;
        script_accounts_and_fills(client);
        client.answer(200, c.first).answer(200, c.second).answer(200, "[]").answer(404, "");
        const auto result = poll_broker(client, base, "TOK", test::utc(2026, 12, 17, 2));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, CycleFailureKind::figures) << c.name;
        EXPECT_EQ(result.error().text, c.text) << c.name;
    }
}

TEST(PollCycle, AFailedContractLookupLeavesTheFillsUnnamed) {
    ScriptedClient client;
    // With no accounts there are no balance requests, so the next answer is already the positions
    // list.
    client.answer(200, "[]")
        .answer(200, R"([{"timestamp":"2026-12-17T01:00:00Z","contractId":5,"action":"Buy","qty":1,"price":10,"symbol":"SENT"},
                        {"timestamp":"2026-12-17T01:05:00Z","contractId":5,"action":"Sell","qty":1,"price":12}])")
        .answer(200, "[]")
        .fail("Could not connect");
    const auto result = poll_broker(client, base, "TOK", test::utc(2026, 12, 17, 2));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->trips.size(), 1u);
    // The contract id stands in for the name, not the symbol SENT that came with the fill.
    EXPECT_EQ(result->trips[0].symbol, "5");
}

}  // namespace
}  // namespace vb
