/*
 * Checks how the sessions of a registry fold into the single summary shown to one user. Each test
 * fills a registry through add(), asks for a snapshot as some user or as none, and compares the
 * folded fields. Which sessions count is decided by owner; the broker, accounts and error then
 * depend on session order, while the figures are combined over all the sessions shown.
 */
#include <gtest/gtest.h>

#include "ipc/feed_snapshot.hpp"

namespace vb {
namespace {

// Without an owner the session is visible to everyone, which lets most tests ask for the snapshot
// with no user.
FeedEntry session(std::optional<std::string> owner = std::nullopt) {
    FeedEntry e;
    e.broker = "tradovate";
    e.owner_user_id = std::move(owner);
    return e;
}

void add(FeedRegistry& registry, const std::string& key, FeedEntry entry) { registry.feeds.insert_or_assign(key, std::move(entry)); }

// Only the id matters to these tests; the balances are zero and the texts are fillers.
AccountSnapshot account(std::int64_t id) { return AccountSnapshot{id, "a", 0, 0, "", "", false}; }

TEST(FeedSnapshot, NoSessionGivesTheEmptySummary) {
    EXPECT_EQ(feed_snapshot(FeedRegistry{}, std::nullopt), FeedSnapshot{});
}

TEST(FeedSnapshot, OnlyTheUsersAndUnownedSessionsShow) {
    FeedRegistry registry;
    FeedEntry a = session("u1");
    a.trade_count = 5;
    add(registry, "a", a);
    FeedEntry b = session();
    b.trade_count = 2;
    add(registry, "b", b);
    // With no user, only the unowned session counts, giving 2. User u1 sees that one and their
    // own, 5 + 2 = 7, while u2 gets no share of u1's trades.
    EXPECT_EQ(feed_snapshot(registry, std::nullopt).trade_count, 2u);
    EXPECT_EQ(feed_snapshot(registry, "u2").trade_count, 2u);
    EXPECT_EQ(feed_snapshot(registry, "u1").trade_count, 7u);
}

TEST(FeedSnapshot, BrokerOfTheFirstLiveSession) {
    FeedRegistry registry;
    FeedEntry first = session();
    first.connected = true;
    // A connected session that is degraded does not count as live, so the broker comes from the
    // second one.
    first.degraded = true;
    first.broker = "first";
    add(registry, "a", first);
    FeedEntry second = session();
    second.connected = true;
    second.broker = "second";
    add(registry, "b", second);
    const auto snap = feed_snapshot(registry, std::nullopt);
    EXPECT_TRUE(snap.connected);
    EXPECT_EQ(snap.broker, "second");

    // With no live session left the broker falls back to the first session's, and connected is
    // false although that session still has its own flag set.
    registry.feeds.change("b", [](FeedEntry& e) { e.connected = false; });
    const auto none_live = feed_snapshot(registry, std::nullopt);
    EXPECT_FALSE(none_live.connected);
    EXPECT_EQ(none_live.broker, "first");
}

TEST(FeedSnapshot, AccountsSessionBySessionEachSortedById) {
    FeedRegistry registry;
    FeedEntry a = session();
    // Listed out of order on purpose: 3 comes before 7 within the session, yet 5 stays behind both
    // because its session comes later. The summary's account id is that of the first account in
    // the result.
    a.accounts = {account(7), account(3)};
    add(registry, "a", a);
    FeedEntry z = session();
    z.accounts = {account(5)};
    add(registry, "z", z);
    const auto snap = feed_snapshot(registry, std::nullopt);
    ASSERT_EQ(snap.accounts.size(), 3u);
    EXPECT_EQ(snap.accounts[0].id, 3);
    EXPECT_EQ(snap.accounts[1].id, 7);
    EXPECT_EQ(snap.accounts[2].id, 5);
    EXPECT_EQ(snap.account_id, 3);
}

TEST(FeedSnapshot, FiguresFoldAcrossSessions) {
    FeedRegistry registry;
    FeedEntry a = session();
    FeedEntry b = session();
    FeedEntry c = session();
    a.psi = 40;
    b.psi = 85;
    // A score that is not a number is passed over, so the lowest of 40 and 85 is reported.
    c.psi = std::numeric_limits<double>::quiet_NaN();
    a.round_trip_count = 2;
    a.win_rate = 1.0;
    b.round_trip_count = 6;
    b.win_rate = 0.5;
    a.realized_pnl = 10;
    b.open_pnl = -4;
    c.consecutive_losses = 3;
    add(registry, "a", a);
    add(registry, "b", b);
    add(registry, "c", c);
    const auto snap = feed_snapshot(registry, std::nullopt);
    EXPECT_EQ(snap.psi, 40.0);
    // The win rate is weighted by round trips: (2 * 1.0 + 6 * 0.5) / 8 = 0.625. The result of 6 is
    // 10 realized in one session plus -4 open in another.
    EXPECT_DOUBLE_EQ(snap.win_rate, 0.625);
    EXPECT_EQ(snap.round_trips, 8u);
    EXPECT_EQ(snap.pnl, 6.0);
    EXPECT_EQ(snap.consecutive_losses, 3u);

    FeedRegistry high;
    FeedEntry above = session();
    // A score above the scale is reported as 100.
    above.psi = 120;
    add(high, "a", above);
    EXPECT_EQ(feed_snapshot(high, std::nullopt).psi, 100.0);
}

TEST(FeedSnapshot, LastErrorPrefersTheUsersNoticeThenTheFirstSessionsHealth) {
    FeedRegistry registry;
    FeedEntry a = session();
    a.poll_error = "poll a";
    a.health_message = "health a";
    add(registry, "a", a);
    FeedEntry b = session();
    b.health_message = "health b";
    add(registry, "b", b);
    // The notice belongs to u2, so u1 gets the sessions' own errors. Within the first session
    // health comes before the poll error, and that poll error still comes before the second
    // session's health.
    registry.connection_notice = ConnectionNotice{"refused", "u2"};
    EXPECT_EQ(feed_snapshot(registry, "u1").last_error, "health a");
    registry.feeds.change("a", [](FeedEntry& e) { e.health_message.reset(); });
    EXPECT_EQ(feed_snapshot(registry, "u1").last_error, "poll a");
    EXPECT_EQ(feed_snapshot(registry, "u2").last_error, "refused");

    // A notice without a user is shown to everyone, even when there is no session at all.
    FeedRegistry empty;
    empty.connection_notice = ConnectionNotice{"for all", std::nullopt};
    EXPECT_EQ(feed_snapshot(empty, std::nullopt).last_error, "for all");
}

}  // namespace
}  // namespace vb
