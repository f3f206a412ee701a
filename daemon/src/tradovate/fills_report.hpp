#pragma once
// The broker's 30-day fills report: one CSV report per account, read into
// fills and turned into round trips.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "broker_api/answer_fields.hpp"
#include "broker_api/fill.hpp"
#include "clock/trading_clock.hpp"
#include "http/client.hpp"
#include "json/value.hpp"
#include "state/trip_journal.hpp"

namespace vb {

// One row of the report, read by column name.
struct HistoricalReportFill {
    std::int64_t contract_id = 0;  // `_contractId`
    std::string timestamp;         // `_timestamp`
    std::string side;              // `B/S`
    std::int64_t qty = 0;          // `_qty`
    double price = 0;              // `_price`
    std::optional<std::string> contract;  // `Contract`, when the column exists
};

Fill report_row_to_fill(const HistoricalReportFill& row);

// The report's fills in row order, or the reader's error naming the record
// and field; the first error fails the whole text.
std::expected<std::vector<Fill>, std::string> parse_fills_report_csv(std::string_view text);

// The request body for one account, the dates as "%m/%d/%Y": the UTC date of
// `now` and 29 days before it.
json::Value fills_report_body(const std::string& account_name, UnixSeconds now);

// The most one account's report answer may carry: 30 days of fills as CSV.
inline constexpr std::size_t fills_report_limit = std::size_t{8} << 20;

struct FillsReport {
    std::vector<RoundTrip> trips;  // of the reported accounts, in account order
    std::size_t reported = 0;      // accounts whose report was read
    std::size_t not_served = 0;    // accounts the broker answered 404 Not Found for
};

// Asks POST {report_base}/reports/requestReport for every account in turn and
// logs each outcome to standard error; a failed account contributes nothing.
FillsReport request_fills_report(http::Client& client, const std::string& report_base, std::string_view token,
                                 const std::vector<BrokerAccount>& accounts, UnixSeconds now);

}  // namespace vb
