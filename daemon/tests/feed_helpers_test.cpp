/*
 * Checks the helpers that sort sessions into broker groups, write a connection's health onto its
 * feed entry, and read order ids and position sizes out of broker JSON. The group test compares
 * two functions with each other over many inputs; the others run tables of cases against fixed
 * answers. The JSON tests pass each case's text through parsed() first, so a typing slip in a case
 * shows as a parse failure and not as a refused order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.hpp"
#include "state/broker_group.hpp"
#include "state/feed_helpers.hpp"

namespace vb {
namespace {

// The membership test and the key builder must agree on every combination, or a session would be
// filed under one group and looked up under another. Brokers and groups that already end in
// "-demo" are there because the suffix could be mistaken for the demo flag.
TEST(BrokerGroup, ASessionCountsInTheGroupItsKeyNames) {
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

TEST(ConnectionHealth, Cases) {
    struct Case {
        bool degraded, reauth;
        bool expect_reauth;
        std::optional<std::string> error;
    };
    // A reauthorization request counts only together with degraded: the last case asks for it
    // alone and gets neither the flag nor a message.
    const Case cases[] = {
        {true, true, true, "Broker authorization expired. Reconnect to restore protection."},
        {true, false, false, "Broker monitoring is degraded. Live protection cannot be confirmed."},
        {false, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        FeedEntry old;
        // The entry starts with the flag set and an old message, so a case that expects false or
        // no message proves that both are cleared.
        old.reauthorization_required = true;
        old.health_message = "old";
        FeedMap feeds{{"k", old}};
        set_connection_health(feeds, "k", c.degraded, c.reauth);
        const FeedEntry& entry = feeds.find("k")->second;
        EXPECT_EQ(entry.degraded, c.degraded);
        EXPECT_EQ(entry.reauthorization_required, c.expect_reauth);
        EXPECT_EQ(entry.health_message, c.error);
    }
    // An unknown key changes no other entry and adds none.
    FeedMap feeds{{"k", FeedEntry{}}};
    set_connection_health(feeds, "other", true, true);
    EXPECT_FALSE(feeds.find("k")->second.degraded);
    EXPECT_EQ(feeds.size(), 1u);
}

// A failed parse marks the test as failed but still returns a default value, so the remaining
// cases run.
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
    // The account asked for is 7. The status must match in exact case, and an account of 7.0 is
    // refused although it equals 7 as a number.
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
    // The quantity is the size without its sign, so -2 gives 2. Unlike the account id, 2.0 is
    // accepted here. 4294967295 is the largest 32-bit value and one more is refused; the last
    // negative case is the lowest 64-bit integer, whose negation does not fit in 64 bits.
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
