#include "state/feed_helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "state/broker_group.hpp"

namespace vb {
namespace {

// A JSON integer here: no fraction or exponent, within the signed 64-bit range.
std::optional<std::int64_t> integer_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (v == nullptr || !v->is_int()) return std::nullopt;
    return v->as_int();
}

// The size of a whole net position between 1 and the unsigned 32-bit maximum.
std::optional<std::uint32_t> position_size(const json::Value* net) {
    if (net == nullptr) return std::nullopt;
    constexpr std::uint64_t largest = 4'294'967'295;
    if (net->is_int()) {
        const std::int64_t n = net->as_int();
        const std::uint64_t size = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        if (size < 1 || size > largest) return std::nullopt;
        return static_cast<std::uint32_t>(size);
    }
    if (net->is_float()) {
        const double d = net->as_float();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        const double size = std::fabs(d);
        if (size < 1 || size > static_cast<double>(largest)) return std::nullopt;
        return static_cast<std::uint32_t>(size);
    }
    return std::nullopt;
}

}  // namespace

GroupTotals group_totals(const FeedMap& feeds, std::string_view group, UnixSeconds read_at) {
    GroupTotals totals;
    const UnixSeconds day_end = next_daily_reset(read_at);
    for (const auto& [key, entry] : feeds) {
        if (!in_broker_group(entry.broker, entry.demo, group)) continue;
        totals.equity += entry.open_pnl;
        for (const auto& account : entry.accounts) totals.equity += account.balance;
        totals.contracts += entry.contracts;
        totals.open_positions += entry.open_positions;
        totals.contracts_one_symbol = std::max(totals.contracts_one_symbol, entry.max_symbol_contracts);
        if (!entry.figures_read_at || next_daily_reset(*entry.figures_read_at) != day_end) continue;
        totals.day_pnl += entry.realized_pnl + entry.open_pnl;
        totals.realized_pnl += entry.realized_pnl;
        totals.trades += entry.trade_count;
        totals.round_trips += entry.round_trip_count;
        if (!std::isnan(entry.psi)) {
            totals.lowest_discipline_score = std::min(totals.lowest_discipline_score, entry.psi);
        }
    }
    return totals;
}

std::vector<AccountReading> group_accounts(const FeedMap& feeds, std::string_view group, UnixSeconds read_at) {
    std::vector<AccountReading> readings;
    const UnixSeconds day_end = next_daily_reset(read_at);
    for (const auto& [key, entry] : feeds) {
        if (!in_broker_group(entry.broker, entry.demo, group)) continue;
        const bool today = entry.figures_read_at && next_daily_reset(*entry.figures_read_at) == day_end;
        for (const auto& account : entry.accounts) {
            AccountReading reading{std::string(entry.demo ? "demo/" : "live/") + std::to_string(account.id), account.balance,
                                   std::nullopt, account.balance, entry.round_trip_count, entry.trade_count,
                                   entry.open_positions == 0};
            const auto results = std::find_if(entry.account_results.begin(), entry.account_results.end(),
                                              [&](const AccountResults& r) { return r.id == account.id; });
            if (results != entry.account_results.end()) {
                reading.equity += results->open;
                if (today) reading.realized = results->realized;
            }
            readings.push_back(std::move(reading));
        }
    }
    return readings;
}

std::vector<std::string> feed_group_keys(const FeedMap& feeds) {
    std::vector<std::string> groups;
    for (const auto& [key, entry] : feeds) groups.push_back(broker_group_key(entry.broker, entry.demo));
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

void set_connection_health(FeedMap& feeds, const std::string& key, bool degraded, bool reauthorization_required) {
    const auto it = feeds.find(key);
    if (it == feeds.end()) return;
    FeedEntry& entry = it->second;
    entry.degraded = degraded;
    if (!degraded) {
        entry.reauthorization_required = false;
        entry.health_message.reset();
        return;
    }
    entry.reauthorization_required = reauthorization_required;
    entry.health_message = reauthorization_required ? "Broker authorization expired. Reconnect to restore protection."
                                                : "Broker monitoring is degraded. Live protection cannot be confirmed.";
}

std::optional<std::int64_t> read_order_fields(const json::Value& order, std::int64_t account_id) {
    static constexpr std::array<std::string_view, 5> working{"New", "Working", "Accepted", "Suspended", "PendingNew"};
    if (integer_member(order, "accountId") != account_id) return std::nullopt;
    const json::Value* status = order.find("ordStatus");
    if (status == nullptr || !status->is_string()) return std::nullopt;
    if (std::find(working.begin(), working.end(), status->as_string()) == working.end()) return std::nullopt;
    return integer_member(order, "id");
}

std::optional<PositionFields> read_position_fields(const json::Value& position,
                                                   const std::vector<std::int64_t>& account_ids) {
    const auto account = integer_member(position, "accountId");
    if (!account || std::find(account_ids.begin(), account_ids.end(), *account) == account_ids.end()) return std::nullopt;
    const auto size = position_size(position.find("netPos"));
    if (!size) return std::nullopt;
    const auto contract = integer_member(position, "contractId");
    if (!contract) return std::nullopt;
    return PositionFields{*account, *contract, *size};
}

}  // namespace vb
