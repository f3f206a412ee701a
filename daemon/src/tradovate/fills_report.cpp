#include "text/unicode.hpp"
#include "tradovate/fills_report.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>

#include <fmt/core.h>

#include "broker_api/rest_client.hpp"
#include "csv/reader.hpp"
#include "json/reader.hpp"
#include "psi/round_trips.hpp"
#include "state/rule_keys.hpp"

namespace vb {
namespace {

// An optional sign and decimal digits, or "0x" and hexadecimal digits.
std::optional<std::int64_t> parse_integer(std::string_view s) {
    std::int64_t value = 0;
    int base = 10;
    if (s.starts_with("0x")) {
        s.remove_prefix(2);
        base = 16;
        if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    } else if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Decimal notation with an optional sign, fraction and exponent.
std::optional<double> parse_float(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.')) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

struct Columns {
    std::size_t contract_id, timestamp, side, qty, price;
    std::optional<std::size_t> contract;
};

std::expected<std::optional<std::size_t>, std::string> find_column(const csv::Table& table, std::string_view name) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < table.header.size(); ++i) {
        if (table.header[i] != name) continue;
        if (found) return std::unexpected("record 1: duplicate column `" + std::string(name) + "`");
        found = i;
    }
    return found;
}

std::expected<Columns, std::string> find_columns(const csv::Table& table) {
    std::size_t required[5];
    const std::string_view names[5] = {"_contractId", "_timestamp", "B/S", "_qty", "_price"};
    for (std::size_t k = 0; k < 5; ++k) {
        auto column = find_column(table, names[k]);
        if (!column) return std::unexpected(column.error());
        if (!*column) return std::unexpected("record 1: missing column `" + std::string(names[k]) + "`");
        required[k] = **column;
    }
    auto contract = find_column(table, "Contract");
    if (!contract) return std::unexpected(contract.error());
    return Columns{required[0], required[1], required[2], required[3], required[4], *contract};
}

std::string field_error(std::size_t record, std::string_view column, std::string_view what, std::string_view value) {
    return fmt::format("record {}, field `{}`: invalid {} `{}`", record, column, what, value);
}

std::expected<HistoricalReportFill, std::string> read_report_fill(const std::vector<std::string>& row, const Columns& c,
                                                                  std::size_t record) {
    HistoricalReportFill fill;
    const auto contract_id = parse_integer(row[c.contract_id]);
    if (!contract_id) return std::unexpected(field_error(record, "_contractId", "integer", row[c.contract_id]));
    fill.contract_id = *contract_id;
    fill.timestamp = row[c.timestamp];
    fill.side = row[c.side];
    const auto qty = parse_integer(row[c.qty]);
    if (!qty) return std::unexpected(field_error(record, "_qty", "integer", row[c.qty]));
    fill.qty = *qty;
    const auto price = parse_float(row[c.price]);
    if (!price) return std::unexpected(field_error(record, "_price", "number", row[c.price]));
    fill.price = *price;
    if (c.contract) fill.contract = row[*c.contract];
    return fill;
}

void log_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

Fill report_row_to_fill(const HistoricalReportFill& row) {
    std::string timestamp(text::trim_unicode(row.timestamp));
    if (const auto blank = timestamp.find(' '); blank != std::string::npos) timestamp[blank] = 'T';
    std::optional<std::string> symbol;
    if (row.contract) {
        const std::string_view trimmed = text::trim_unicode(*row.contract);
        if (!trimmed.empty()) symbol = std::string(trimmed);
    }
    return Fill{std::move(timestamp), row.contract_id, std::move(symbol), std::string(text::trim_unicode(row.side)), row.qty,
                row.price};
}

std::expected<std::vector<Fill>, std::string> parse_fills_report_csv(std::string_view text) {
    const auto table = csv::read(text);
    if (!table) return std::unexpected(table.error());
    const auto columns = find_columns(*table);
    if (!columns) return std::unexpected(columns.error());
    std::vector<Fill> fills;
    fills.reserve(table->rows.size());
    for (std::size_t i = 0; i < table->rows.size(); ++i) {
        auto row = read_report_fill(table->rows[i], *columns, i + 2);
        if (!row) return std::unexpected(row.error());
        fills.push_back(report_row_to_fill(*row));
    }
    return fills;
}

json::Value fills_report_body(const std::string& account_name, UnixSeconds now) {
    constexpr UnixSeconds day = 86400;
    const auto date_text = [](UnixSeconds t) {
        return date::format("%m/%d/%Y", date::floor<date::days>(date::sys_seconds{std::chrono::seconds{t}}));
    };
    auto param = [](const char* name, std::string value) {
        return json::Value(json::Object{{"name", {}, json::Value(name)}, {"value", {}, json::Value(std::move(value))}});
    };
    return json::Value(json::Object{
        {"name", {}, json::Value("Fills")},
        {"params", {}, json::Value(json::Array{param("startDate", date_text(now - 29 * day)), param("endDate", date_text(now)),
                                               param("account", account_name)})},
        {"representationType", {}, json::Value("csv")},
        {"timezone", {}, json::Value(0)},
    });
}

FillsReport request_fills_report(http::Client& client, const std::string& report_base, std::string_view token,
                                 const std::vector<BrokerAccount>& accounts, UnixSeconds now) {
    FillsReport report;
    const std::string url = report_base + "/reports/requestReport";
    for (const auto& account : accounts) {
        http::Request request = broker_post_request(url, token, fills_report_body(account.name, now));
        request.body_limit = fills_report_limit;
        const auto answer = client.send(request);
        if (!answer) {
            log_line(fmt::format("[poller] historical fills report failed for {}: {}", account.name, answer.error()));
            continue;
        }
        if (!is_success(answer->status)) {
            if (answer->status == 404) ++report.not_served;
            log_line(fmt::format("[poller] historical fills report failed for {}: status {}", account.name,
                                 http::status_text(answer->status)));
            continue;
        }
        const auto value = json::parse(answer->body);
        if (!value) {
            log_line(fmt::format("[poller] historical fills report decode failed for {}: {}", account.name, value.error().text()));
            continue;
        }
        if (const json::Value* refusal = value->find("errorText"); refusal != nullptr && refusal->is_string()) {
            log_line(fmt::format("[poller] historical fills report rejected for {}: {}", account.name, refusal->as_string()));
            continue;
        }
        const json::Value* data = value->find("data");
        if (data == nullptr || !data->is_string()) continue;
        const auto fills = parse_fills_report_csv(data->as_string());
        if (!fills) {
            log_line(fmt::format("[poller] historical fills report parse failed for {}: {}", account.name, fills.error()));
            continue;
        }
        ++report.reported;
        auto trips = build_round_trips(*fills);
        log_line(fmt::format("[poller] historical fills report for {}: {} fills, {} trips", account.name, fills->size(), trips.size()));
        report.trips.insert(report.trips.end(), trips.begin(), trips.end());
    }
    return report;
}

}  // namespace vb
