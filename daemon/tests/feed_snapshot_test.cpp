#include <gtest/gtest.h>

#include "ipc/feed_snapshot.hpp"

namespace vb {
namespace {

FeedSessionView session(std::string key, std::optional<std::string> owner = std::nullopt) {
    FeedSessionView s;
    s.key = std::move(key);
    s.broker = "tradovate";
    s.owner_user_id = std::move(owner);
    return s;
}

AccountSnapshot account(std::int64_t id) { return AccountSnapshot{id, "a", 0, 0, "", "", false}; }

TEST(FeedSnapshot, NoSessionGivesTheEmptySummary) {
    EXPECT_EQ(fold_feed_sessions({}, std::nullopt, std::nullopt), FeedSnapshot{});
}

TEST(FeedSnapshot, OnlyTheUsersAndUnownedSessionsShow) {
    std::vector<FeedSessionView> sessions{session("a", "u1"), session("b")};
    sessions[0].trade_count = 5;
    sessions[1].trade_count = 2;
    EXPECT_EQ(fold_feed_sessions(sessions, std::nullopt, std::nullopt).trade_count, 2u);
    EXPECT_EQ(fold_feed_sessions(sessions, std::nullopt, "u2").trade_count, 2u);
    EXPECT_EQ(fold_feed_sessions(sessions, std::nullopt, "u1").trade_count, 7u);
}

TEST(FeedSnapshot, BrokerOfTheFirstLiveSession) {
    std::vector<FeedSessionView> sessions{session("b"), session("a")};
    sessions[1].connected = true;
    sessions[1].degraded = true;
    sessions[1].broker = "first";
    sessions[0].connected = true;
    sessions[0].broker = "second";
    const auto snap = fold_feed_sessions(sessions, std::nullopt, std::nullopt);
    EXPECT_TRUE(snap.connected);
    EXPECT_EQ(snap.broker, "second");

    sessions[0].connected = false;
    const auto none_live = fold_feed_sessions(sessions, std::nullopt, std::nullopt);
    EXPECT_FALSE(none_live.connected);
    EXPECT_EQ(none_live.broker, "first");
}

TEST(FeedSnapshot, AccountsSessionBySessionEachSortedById) {
    std::vector<FeedSessionView> sessions{session("z"), session("a")};
    sessions[1].accounts = {account(7), account(3)};
    sessions[0].accounts = {account(5)};
    const auto snap = fold_feed_sessions(sessions, std::nullopt, std::nullopt);
    ASSERT_EQ(snap.accounts.size(), 3u);
    EXPECT_EQ(snap.accounts[0].id, 3);
    EXPECT_EQ(snap.accounts[1].id, 7);
    EXPECT_EQ(snap.accounts[2].id, 5);
    EXPECT_EQ(snap.account_id, 3);
}

TEST(FeedSnapshot, FiguresFoldAcrossSessions) {
    std::vector<FeedSessionView> sessions{session("a"), session("b"), session("c")};
    sessions[0].psi = 40;
    sessions[1].psi = 85;
    sessions[2].psi = std::numeric_limits<double>::quiet_NaN();
    sessions[0].round_trip_count = 2;
    sessions[0].win_rate = 1.0;
    sessions[1].round_trip_count = 6;
    sessions[1].win_rate = 0.5;
    sessions[0].realized_pnl = 10;
    sessions[1].open_pnl = -4;
    sessions[2].consecutive_losses = 3;
    const auto snap = fold_feed_sessions(sessions, std::nullopt, std::nullopt);
    EXPECT_EQ(snap.psi, 40.0);
    EXPECT_DOUBLE_EQ(snap.win_rate, 0.625);
    EXPECT_EQ(snap.round_trips, 8u);
    EXPECT_EQ(snap.pnl, 6.0);
    EXPECT_EQ(snap.consecutive_losses, 3u);

    std::vector<FeedSessionView> high{session("a")};
    high[0].psi = 120;
    EXPECT_EQ(fold_feed_sessions(high, std::nullopt, std::nullopt).psi, 100.0);
}

TEST(FeedSnapshot, LastErrorPrefersTheUsersNoticeThenTheFirstSessionsHealth) {
    std::vector<FeedSessionView> sessions{session("a"), session("b")};
    sessions[0].poll_error = "poll a";
    sessions[0].health_message = "health a";
    sessions[1].health_message = "health b";
    const ConnectionNotice others{"refused", "u2"};
    EXPECT_EQ(fold_feed_sessions(sessions, others, "u1").last_error, "health a");
    sessions[0].health_message.reset();
    EXPECT_EQ(fold_feed_sessions(sessions, others, "u1").last_error, "poll a");
    EXPECT_EQ(fold_feed_sessions({}, ConnectionNotice{"for all", std::nullopt}, std::nullopt).last_error, "for all");
    EXPECT_EQ(fold_feed_sessions({}, others, "u2").last_error, "refused");
}

}  // namespace
}  // namespace vb
