#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.hpp"
#include "state/broker_group.hpp"
#include "state/feed_helpers.hpp"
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
    EXPECT_EQ(feed_group_keys(feeds), (std::vector<std::string>{"ninjatrader", "tradovate", "tradovate-demo"}));

    FeedMap empty_broker_demo{{"k", session("", true, 1, 0, 50, 0)}};
    EXPECT_EQ(group_totals(empty_broker_demo, "tradovate-demo", morning).realized_pnl, 1);
}

TEST(GroupTotals, ASessionCountsInTheGroupItsKeyNames) {
    for (const std::string_view broker : {"", "tradovate", "ninjatrader", "other", "tradovate-demo"}) {
        for (const bool demo : {false, true}) {
            for (const std::string_view group : {"", "tradovate", "tradovate-demo", "ninjatrader", "ninjatrader-demo",
                                                 "other", "other-demo", "tradovate-demo-demo"}) {
                EXPECT_EQ(in_broker_group(broker, demo, group), broker_group_key(broker, demo) == group)
                    << broker << (demo ? " demo in " : " live in ") << group;
            }
        }
    }
}

// A poll read just after 17:00 sees the new day: a session last read before
// it (or never) adds no results of the day, yet its balances and open
// positions, the last known exposure, still count.
TEST(GroupTotals, ResultsOfAnotherTradingDayDoNotCount) {
    FeedMap feeds{{"read-before", session("tradovate", false, -650, -20, 40, 3)},
                  {"never-read", session("tradovate", false, -900, 0, 10, 1)}};
    feeds["read-before"].figures_read_at = day_end - 1;
    feeds["never-read"].figures_read_at.reset();

    const GroupTotals before = group_totals(feeds, "tradovate", day_end - 1);
    EXPECT_EQ(before.day_pnl, -670);
    EXPECT_EQ(before.trades, 2u);

    const GroupTotals after = group_totals(feeds, "tradovate", day_end + 1);
    EXPECT_EQ(after, (GroupTotals{0, 100, 0, 2980, 0, 8, 3, 2, 0}));
}

TEST(ConnectionHealth, Cases) {
    struct Case {
        bool degraded, reauth;
        bool expect_reauth;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {true, true, true, "Broker authorization expired. Reconnect to restore protection."},
        {true, false, false, "Broker monitoring is degraded. Live protection cannot be confirmed."},
        {false, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        FeedMap feeds{{"k", FeedEntry{}}};
        feeds["k"].reauthorization_required = true;
        feeds["k"].health_message = "old";
        set_connection_health(feeds, "k", c.degraded, c.reauth);
        EXPECT_EQ(feeds["k"].degraded, c.degraded);
        EXPECT_EQ(feeds["k"].reauthorization_required, c.expect_reauth);
        EXPECT_EQ(feeds["k"].health_message, c.error);
    }
    FeedMap feeds{{"k", FeedEntry{}}};
    set_connection_health(feeds, "other", true, true);
    EXPECT_FALSE(feeds["k"].degraded);
    EXPECT_EQ(feeds.size(), 1u);
}

json::Value parsed(const char* text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value{};
}

TEST(BrokerLists, OrderFields) {
    struct Case {
        const char* order;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {R"({"id": 9, "accountId": 7, "ordStatus": "Working"})", 9},
        {R"({"id": 9, "accountId": 7, "ordStatus": "PendingNew"})", 9},
        {R"({"id": 9, "accountId": 7, "ordStatus": "working"})", std::nullopt},
        {R"({"id": 9, "accountId": 7, "ordStatus": "Filled"})", std::nullopt},
        {R"({"id": 9, "accountId": 8, "ordStatus": "New"})", std::nullopt},
        {R"({"id": 9, "accountId": 7.0, "ordStatus": "New"})", std::nullopt},
        {R"({"id": 9.5, "accountId": 7, "ordStatus": "New"})", std::nullopt},
        {R"({"accountId": 7, "ordStatus": "New"})", std::nullopt},
        {R"([9, 7, "New"])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_order_fields(parsed(c.order), 7), c.id) << c.order;
}

TEST(BrokerLists, PositionFields) {
    struct Case {
        const char* position;
        std::optional<std::uint32_t> quantity;
    };
    const Case cases[] = {
        {R"({"accountId": 7, "contractId": 3, "netPos": -2})", 2},
        {R"({"accountId": 7, "contractId": 3, "netPos": 2.0})", 2},
        {R"({"accountId": 7, "contractId": 3, "netPos": 4294967295})", 4294967295u},
        {R"({"accountId": 7, "contractId": 3, "netPos": 4294967296})", std::nullopt},
        {R"({"accountId": 7, "contractId": 3, "netPos": -9223372036854775808})", std::nullopt},
        {R"({"accountId": 7, "contractId": 3, "netPos": 0})", std::nullopt},
        {R"({"accountId": 7, "contractId": 3, "netPos": 2.5})", std::nullopt},
        {R"({"accountId": 7, "contractId": 3, "netPos": "2"})", std::nullopt},
        {R"({"accountId": 9, "contractId": 3, "netPos": 1})", std::nullopt},
        {R"({"accountId": 7, "netPos": 1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_position_fields(parsed(c.position), {5, 7});
        if (c.quantity) {
            EXPECT_EQ(read, (PositionFields{7, 3, *c.quantity})) << c.position;
        } else {
            EXPECT_EQ(read, std::nullopt) << c.position;
        }
    }
}

}  // namespace
}  // namespace vb
