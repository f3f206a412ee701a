#include <gtest/gtest.h>

#include "device_sync/broker_sessions.hpp"

namespace vb {
namespace {

TEST(BrokerSessions, LoginMatchesBothEnvironmentsOfItsSession) {
    struct Case {
        std::string key;
        std::optional<std::string> login;
        bool matches;
    };
    const Case cases[] = {
        {"tradovate/12345", "tradovate/12345/live", true},
        {"tradovate/12345/demo", "tradovate/12345/live", true},
        {"tradovate/12345/live", "tradovate/12345/live", true},
        {"tradovate/123456/live", "tradovate/12345/live", false},
        {"tradovate/12345/Live", "tradovate/12345", false},
        {"x", "/demo", false},  // a login of five characters drops its suffix: nothing is left to match "x"
        {"ab/demo", "ab/demo", true},
        {"/liv", "/liv", true},  // too short to be shortened
        {"anything", std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_key_matches_login(c.key, std::nullopt, c.login, std::nullopt), c.matches)
            << c.key << " " << c.login.value_or("(none)");
    }
}

TEST(BrokerSessions, OwnedSessionsMatchOnlyTheirUser) {
    EXPECT_FALSE(session_key_matches_login("k", "u1", std::nullopt, std::nullopt));
    EXPECT_FALSE(session_key_matches_login("k", "u1", std::nullopt, "u2"));
    EXPECT_TRUE(session_key_matches_login("k", "u1", std::nullopt, "u1"));
    EXPECT_TRUE(session_key_matches_login("k", std::nullopt, std::nullopt, "u2"));
}

TEST(BrokerSessions, RemovalFindsOnlyTheMatchingEntries) {
    FeedRegistry registry;
    FeedEntry owned;
    owned.owner_user_id = "u1";
    registry.feeds.insert_or_assign("tradovate/1/demo", owned);
    registry.feeds.insert_or_assign("tradovate/1/live", FeedEntry{});
    registry.feeds.insert_or_assign("tradovate/2/live", FeedEntry{});
    EXPECT_EQ(login_sessions(registry, "tradovate/1/live", std::nullopt), std::vector<std::string>{"tradovate/1/live"});
    EXPECT_EQ(login_sessions(registry, "tradovate/1/live", "u1"),
              (std::vector<std::string>{"tradovate/1/demo", "tradovate/1/live"}));
}

}  // namespace
}  // namespace vb
