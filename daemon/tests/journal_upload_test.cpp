#include "cloud_lock/journal_upload.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace vb {
namespace {

std::string written(const std::vector<TripJournal>& journal) {
    return json::write(journal_upload_body(journal), json::Layout::compact, json::KeyOrder::ascending);
}

TEST(JournalUpload, BodyHoldsEveryLoginWithSortedKeys) {
    EXPECT_EQ(written({{"tradovate/a/demo", true, 2, {}}}),
              R"({"logins":[{"demo":true,"fill_count":2,"login":"tradovate/a/demo","trips":[]}]})");
    EXPECT_EQ(written({}), R"({"logins":[]})");
}

TEST(JournalUpload, FiguresThatAreNotFiniteGoOutAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const RoundTrip trip{"MESZ6", "short", -3, inf, -inf, -5, 1765990100, nan};
    EXPECT_EQ(written({{"tradovate/a/live", false, 4, {trip}}}),
              R"({"logins":[{"demo":false,"fill_count":4,"login":"tradovate/a/live","trips":[{"entry_epoch":-5,)"
              R"("entry_price":null,"exit_epoch":1765990100,"exit_price":null,"peak_qty":-3,"pnl":null,)"
              R"("side":"short","symbol":"MESZ6"}]}]})");
}

}  // namespace
}  // namespace vb
