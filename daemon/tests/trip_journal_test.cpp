#include <gtest/gtest.h>

#include "state/trip_journal.hpp"

namespace vb {
namespace {

TEST(TripJournal, TextAndUploadForms) {
    const std::vector<TripJournal> journal{{"demo-login", true, 3, {}}};
    EXPECT_EQ(trip_journal_text(journal), R"([{"login":"demo-login","demo":true,"fill_count":3,"trips":[]}])");

    json::Value body{json::Object{}};
    body.set("logins", trip_journal_value(journal));
    EXPECT_EQ(json::write(body, json::Layout::compact, json::KeyOrder::ascending),
              R"({"logins":[{"demo":true,"fill_count":3,"login":"demo-login","trips":[]}]})");
}

TEST(TripJournal, RoundTripsAndEscapes) {
    const RoundTrip trip{"MESZ6", "long", 2, 6000.25, 6001.0, 1765990000, 1765990100, 10.0};
    const std::vector<TripJournal> journal{{"a\"b\\c", false, 2, {trip}}};
    EXPECT_EQ(trip_journal_text(journal),
              R"([{"login":"a\"b\\c","demo":false,"fill_count":2,"trips":[{"symbol":"MESZ6","side":"long","peak_qty":2,)"
              R"("entry_price":6000.25,"exit_price":6001.0,"entry_epoch":1765990000,"exit_epoch":1765990100,"pnl":10.0}]}])");
    EXPECT_EQ(json::write(trip_journal_value(journal), json::Layout::compact, json::KeyOrder::ascending),
              R"([{"demo":false,"fill_count":2,"login":"a\"b\\c","trips":[{"entry_epoch":1765990000,"entry_price":6000.25,)"
              R"("exit_epoch":1765990100,"exit_price":6001.0,"peak_qty":2,"pnl":10.0,"side":"long","symbol":"MESZ6"}]}])");
}

TEST(TripJournal, OrderOfEntriesChangesTheText) {
    const TripJournal a{"a", false, 1, {}}, b{"b", false, 1, {}};
    EXPECT_NE(trip_journal_text({a, b}), trip_journal_text({b, a}));
    EXPECT_EQ(trip_journal_text({}), "[]");
}

}  // namespace
}  // namespace vb

#include "state/feed_registry.hpp"

namespace vb {
namespace {

TEST(TripJournal, CollectsActiveSessionsTheUserMaySee) {
    FeedRegistry registry;
    registry.feeds.insert_or_assign("tradovate/idle", FeedEntry{});
    FeedEntry mine;
    mine.owner_user_id = "u1";
    mine.demo = true;
    mine.trade_count = 3;
    mine.trips = {RoundTrip{"MESZ6", "long", 1, 1, 2, 10, 20, 5}, RoundTrip{"MESZ6", "short", 1, 2, 1, 30, 40, 5}};
    registry.feeds.insert_or_assign("tradovate/mine/demo", mine);
    FeedEntry theirs;
    theirs.owner_user_id = "u2";
    theirs.trade_count = 1;
    registry.feeds.insert_or_assign("tradovate/theirs", theirs);
    FeedEntry unowned;
    unowned.trips = {RoundTrip{}};  // history only: no fills today
    registry.feeds.insert_or_assign("tradovate/unowned", unowned);

    const auto for_u1 = collect_trip_journal(registry, "u1");
    ASSERT_EQ(for_u1.size(), 2u);
    EXPECT_EQ(for_u1[0].login, "tradovate/mine/demo");
    EXPECT_EQ(for_u1[0].fill_count, 3u);  // the day's fills, not the trip count
    EXPECT_EQ(for_u1[0].trips.size(), 2u);
    EXPECT_TRUE(for_u1[0].demo);
    EXPECT_EQ(for_u1[1].login, "tradovate/unowned");

    const auto signed_out = collect_trip_journal(registry, std::nullopt);
    ASSERT_EQ(signed_out.size(), 1u);
    EXPECT_EQ(signed_out[0].login, "tradovate/unowned");
}

}  // namespace
}  // namespace vb
