#include "tradovate/answer_fields.hpp"

#include <cmath>

namespace vb {
namespace {

double number_or_zero(const json::Value* v) { return v != nullptr && v->is_number() ? v->as_number() : 0; }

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
        accounts.push_back({*id, name != nullptr && name->is_string() ? name->as_string() : std::to_string(*id)});
    }
    return accounts;
}

CashFigures read_cash_figures(const json::Value& answer) {
    CashFigures figures;
    figures.realized = number_or_zero(answer.find("realizedPnL"));
    figures.open = number_or_zero(answer.find("openPnL"));
    const json::Value* total = answer.find("totalCashValue");
    figures.balance = number_or_zero(total != nullptr ? total : answer.find("cashBalance"));
    return figures;
}

std::uint32_t position_size(const json::Value& position) {
    constexpr double largest = 4294967295.0;
    const json::Value* net = position.find("netPos");
    if (net == nullptr) return 0;
    if (net->is_int()) {
        const std::int64_t n = net->as_int();
        const std::uint64_t size = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        return size <= largest ? static_cast<std::uint32_t>(size) : 0;
    }
    if (net->is_float()) {
        const double d = std::fabs(net->as_float());
        if (std::isfinite(d) && d == std::trunc(d) && d <= largest) return static_cast<std::uint32_t>(d);
    }
    return 0;
}

}  // namespace vb
