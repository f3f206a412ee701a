/*
 * Turns the broker's loosely typed JSON into plain values, with a different strictness for each
 * kind of field. Profit and loss figures fail the whole cash answer when they are unreadable,
 * while balances, account entries and position sizes degrade to none, a skipped element or 0. The
 * functions share no state and work on the parsed tree they are given, so the network and parse
 * errors are settled before they run.
 */
#include "broker_api/answer_fields.hpp"

#include <cmath>

namespace vb {
namespace {

std::expected<double, std::string> figure(const json::Value& answer, std::string_view key) {
    const json::Value* v = answer.find(key);
    if (v == nullptr || v->is_null()) return 0.0;
    // Reached only when the key holds something other than null, so text such as "12.5" is refused
    // here and not converted.
    if (!v->is_number() || !std::isfinite(v->as_number())) {
        return std::unexpected("cash balance figure `" + std::string(key) + "` is not a finite number");
    }
    return v->as_number();
}

// A figure that may be missing or unreadable without failing the answer.
std::optional<double> finite_figure(const json::Value* v) {
    if (v == nullptr || !v->is_number() || !std::isfinite(v->as_number())) return std::nullopt;
    return v->as_number();
}

// A balance that is not a number is none: it never feeds a loss rule, and a
// failed balance must not leave the loss figures beside it unchecked.
std::optional<double> balance_figure(const json::Value& answer) {
    const json::Value* v = answer.find("totalCashValue");
    // The choice goes by the key's presence, not its value: a `totalCashValue` of null still wins
    // over a good `cashBalance`, and the balance is then none.
    if (v == nullptr) v = answer.find("cashBalance");
    return finite_figure(v);
}

}  // namespace

std::optional<std::int64_t> json_i64(const json::Value* v) {
    if (v == nullptr || !v->is_int()) return std::nullopt;
    return v->as_int();
}

std::vector<BrokerAccount> read_account_list(const json::Value& list) {
    std::vector<BrokerAccount> accounts;
    if (!list.is_array()) return accounts;
    for (const auto& element : list.as_array()) {
        const auto id = json_i64(element.find("id"));
        if (!id) continue;
        const json::Value* name = element.find("name");
        // Accounts without a text name still need a label, so id 42 is listed as "42".
        accounts.push_back({*id, name != nullptr && name->is_string() ? name->as_string() : std::to_string(*id)});
    }
    return accounts;
}

std::expected<CashFigures, std::string> read_cash_figures(const json::Value& answer) {
    // The two results are checked in this order, so when both are unreadable the error names
    // `realizedPnL`. The balance is read after them and cannot fail the answer.
    const auto realized = figure(answer, "realizedPnL");
    if (!realized) return std::unexpected(realized.error());
    const auto open = figure(answer, "openPnL");
    if (!open) return std::unexpected(open.error());
    const std::optional<double> balance = balance_figure(answer);
    return CashFigures{*realized, *open, balance.value_or(0), balance.has_value(), finite_figure(answer.find("weekRealizedPnL"))};
}

std::uint32_t position_size(const json::Value& position) {
    constexpr double largest = 4294967295.0;
    const json::Value* net = position.find("netPos");
    if (net == nullptr) return 0;
    if (net->is_int()) {
        const std::int64_t n = net->as_int();
        // The sign is dropped in unsigned arithmetic because the lowest signed 64-bit value has no
        // positive counterpart, and negating it as signed would overflow. For -3 the cast wraps to
        // 2^64 - 3, and 0 minus that wraps back to 3.
        const std::uint64_t size = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        return size <= largest ? static_cast<std::uint32_t>(size) : 0;
    }
    if (net->is_float()) {
        const double d = std::fabs(net->as_float());
        // The range test must come before the cast, since converting a double that does not fit is
        // undefined. -2.0 gives 2, while 2.5 and 4294967296.0 fall through to 0.
        if (std::isfinite(d) && d == std::trunc(d) && d <= largest) return static_cast<std::uint32_t>(d);
    }
    return 0;
}

}  // namespace vb
