/*
 * Checks the historical fills report from request to round trips: the body sent for an account,
 * the CSV reader, and the loop that asks for one report per account. The CSV tests call the parser
 * directly with good and bad text. The last test plays scripted HTTP answers to the whole request
 * and compares the counts, the trips and the exact log. A bad row fails its whole report, but a
 * failed report leaves the other accounts' reports standing.
 */
#include "tradovate/fills_report.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "scripted_http.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::ScriptedClient;

// The column order most cases use; one case below shuffles the columns to show that they are found
// by name.
const std::string header = "_contractId,_timestamp,B/S,_qty,_price,Contract\n";

TEST(FillsReportCsv, RowsBecomeFills) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Fill> fills;
    };
    // Contract ids may be hexadecimal or carry a plus sign: 0x10 reads as 16 and +7 as 7.
    // Quantities keep their sign, prices may use an exponent, and unknown columns such as extra
    // are ignored.
    const Case cases[] = {
        {"header only", header, {}},
        {"blank-separated time becomes RFC 3339; text columns trimmed",
         header + "0x10,  2024-03-05 14:30:00Z ,\" Buy \",2,4501.25, ESH4 \n",
         {{"2024-03-05T14:30:00Z", 16, "ESH4", "Buy", 2, 4501.25}}},
        {"no Contract column, empty Contract, no zone offset",
         "B/S,_price,_qty,_timestamp,_contractId,extra\nSell,1e2,-3,2024-03-05 14:30:00,+7,x\n",
         {{"2024-03-05T14:30:00", 7, std::nullopt, "Sell", -3, 100}}},
        {"one-letter sides are read", header + "1,2024-03-05T14:30:00Z,B,1,1,\n", {{"2024-03-05T14:30:00Z", 1, std::nullopt, "B", 1, 1}}},
    };
    for (const auto& c : cases) {
        const auto fills = parse_fills_report_csv(c.text);
        // The error is read only when the check fails, as a streamed message is not evaluated
        // otherwise; the value is used only after it has passed.
        ASSERT_TRUE(fills.has_value()) << c.name << ": " << fills.error();
        EXPECT_EQ(*fills, c.fills) << c.name;
    }
}

TEST(FillsReportCsv, FirstErrorFailsTheReport) {
    // Records count from 1 with the header as the first, so the first data row is record 2. Blanks
    // are trimmed from text columns but not from integers, hence the refusal of " 2". The second
    // case also shows that the timestamp "t" is no error, since record 2 passes and record 3 is
    // blamed.
    const std::pair<std::string, std::string> table[] = {
        {header + "1,t,Buy, 2,1,ES\n", "record 2, field `_qty`: invalid integer ` 2`"},
        {header + "1,t,Buy,2,1,ES\nx,t,Buy,2,1,ES\n", "record 3, field `_contractId`: invalid integer `x`"},
        {header + "1,t,Buy,2,1.5x,ES\n", "record 2, field `_price`: invalid number `1.5x`"},
        {header + "1,t,Buy,2,inf,ES\n", "record 2, field `_price`: invalid number `inf`"},
        {header + "1,t,Buy,2,1,ES,extra\n", "record 2: 7 fields, the header row has 6"},
        {"_contractId,_timestamp,B/S,_price\n", "record 1: missing column `_qty`"},
        {"_contractId,_timestamp,B/S,_qty,_price,_qty\n", "record 1: duplicate column `_qty`"},
        {header + "99999999999999999999,t,Buy,2,1,ES\n", "record 2, field `_contractId`: invalid integer `99999999999999999999`"},
    };
    for (const auto& [text, error] : table) {
        const auto fills = parse_fills_report_csv(text);
        ASSERT_FALSE(fills.has_value()) << text;
        EXPECT_EQ(fills.error(), error);
    }
}

TEST(FillsReportRequest, BodyCoversThirtyDaysToTheUtcDate) {
    // Thirty dates counting both ends: January 31, the 28 days of February 2023 and March 1. One
    // minute before midnight UTC still belongs to March 1.
    const auto body = fills_report_body("ACC 1", test::utc(2023, 3, 1, 23, 59));
    EXPECT_EQ(json::write(body, json::Layout::compact, json::KeyOrder::ascending),
              R"({"name":"Fills","params":[{"name":"startDate","value":"01/31/2023"},{"name":"endDate","value":"03/01/2023"},)"
              R"({"name":"account","value":"ACC 1"}],"representationType":"csv","timezone":0})");
}

TEST(FillsReportRequest, EachAccountStandsAlone) {
    ScriptedClient client;
    const std::string csv = header + "1,2024-03-05T14:00:00Z,Buy,1,100,ES\n1,2024-03-05T14:01:00Z,Sell,1,101,ES\n";
    // One answer for each of the nine accounts, in the order they are asked: a transport failure,
    // two error statuses, a body that is not JSON, a refusal in errorText, data that is not text,
    // a bad CSV row, then two good reports.
    client.fail("Timeout was reached")
        .answer(503, "busy")
        .answer(404, "")
        .answer(200, "<html>")
        .answer(200, json::write(json::Value(json::Object{{"errorText", {}, "no access"}, {"data", {}, csv}}), json::Layout::compact,
                                 json::KeyOrder::as_held))
        .answer(200, R"({"data":5})")
        .answer(200, json::write(json::Value(json::Object{{"data", {}, header + "1,t,Buy, 1,1,ES\n"}}), json::Layout::compact,
                                 json::KeyOrder::as_held))
        .answer(200, json::write(json::Value(json::Object{{"data", {}, csv}}), json::Layout::compact, json::KeyOrder::as_held))
        .answer(200, json::write(json::Value(json::Object{{"data", {}, header}}), json::Layout::compact, json::KeyOrder::as_held));
    std::vector<BrokerAccount> accounts;
    for (int i = 1; i <= 9; ++i) accounts.push_back({i, "A" + std::to_string(i)});

    // Standard error is captured around the request alone, so the log can be compared as a whole.
    testing::internal::CaptureStderr();
    const auto report = request_fills_report(client, "https://rpt/v1", "TOK", accounts, test::utc(2024, 3, 6));
    const std::string log = testing::internal::GetCapturedStderr();

    // The two are A8 and A9: a report holding only the header still counts. A6, whose data is a
    // number, leaves no line in the log.
    EXPECT_EQ(report.reported, 2u);
    EXPECT_EQ(report.not_served, 1u);
    ASSERT_EQ(report.trips.size(), 1u);
    // A8 buys one at 100 and sells one at 101, which makes a single round trip with a result of 1.
    EXPECT_EQ(report.trips[0].pnl, 1);
    EXPECT_EQ(log,
              "[poller] historical fills report failed for A1: Timeout was reached\n"
              "[poller] historical fills report failed for A2: status 503 Service Unavailable\n"
              "[poller] historical fills report failed for A3: status 404 Not Found\n"
              "[poller] historical fills report decode failed for A4: expected value at line 1 column 1\n"
              "[poller] historical fills report rejected for A5: no access\n"
              "[poller] historical fills report parse failed for A7: record 2, field `_qty`: invalid integer ` 1`\n"
              "[poller] historical fills report for A8: 2 fills, 1 trips\n"
              "[poller] historical fills report for A9: 0 fills, 0 trips\n");
    ASSERT_EQ(client.requests.size(), 9u);
    EXPECT_EQ(client.requests[0].url, "https://rpt/v1/reports/requestReport");
    EXPECT_EQ(client.requests[0].headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer TOK"}));
}

}  // namespace
}  // namespace vb
