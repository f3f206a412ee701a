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
