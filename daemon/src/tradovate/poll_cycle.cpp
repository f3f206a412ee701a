#include "tradovate/poll_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "json/record.hpp"

namespace vb {
namespace {

bool same_trip(const RoundTrip& a, const RoundTrip& b) {
    return a.symbol == b.symbol && a.side == b.side && a.peak_qty == b.peak_qty && a.entry_epoch == b.entry_epoch &&
           a.exit_epoch == b.exit_epoch;
}

// The contract's name from GET /contract/item, or none when the lookup
// fails or gives no text name.
std::optional<std::string> contract_name(http::Client& client, const std::string& rest_base, const std::string& token,
                                         std::int64_t contract_id) {
    const auto item = broker_get_json(client, rest_base + "/contract/item?id=" + std::to_string(contract_id), token);
    if (!item) return std::nullopt;
    const json::Value* name = item->find("name");
    if (name == nullptr || !name->is_string()) return std::nullopt;
    return name->as_string();
}

// Every fill gets its contract's looked-up name, or none.
void name_fills(std::vector<Fill>& fills, const std::map<std::int64_t, std::optional<std::string>>& names) {
    for (auto& fill : fills) fill.symbol = names.at(fill.contract_id);
}

// Figures that are each finite can still add up past what a double holds.
bool sums_finite(const CycleResult& result) {
    double balances = 0;
    for (const auto& account : result.accounts) balances += account.balance;
    return std::isfinite(result.realized_pnl + result.open_pnl) && std::isfinite(balances + result.open_pnl) &&
           std::all_of(result.accounts.begin(), result.accounts.end(),
                       [](const AccountSnapshot& account) { return std::isfinite(account.pnl); });
}

}  // namespace

std::vector<Fill> read_fill_list(const json::Value& list) {
    std::vector<Fill> fills;
    if (!list.is_array()) return fills;
    for (const auto& element : list.as_array()) {
        if (auto fill = json::from_value<Fill>(element)) fills.push_back(std::move(*fill));
    }
    return fills;
}

std::vector<Fill> fills_since(const std::vector<Fill>& fills, UnixSeconds day_start) {
    std::vector<Fill> today;
    for (const auto& fill : fills) {
        const auto at = parse_rfc3339(fill.timestamp);
        if (at && *at >= day_start) today.push_back(fill);
    }
    return today;
}

PositionTotals position_totals(const json::Value& list) {
    PositionTotals totals;
    if (!list.is_array()) return totals;
    std::map<std::int64_t, std::uint32_t> by_contract;
    for (const auto& position : list.as_array()) {
        const std::uint32_t size = position_size(position);
        if (size == 0) continue;
        totals.contracts += size;
        totals.open_positions += 1;
        if (const auto contract = json_i64(position.find("contractId"))) by_contract[*contract] += size;
    }
    for (const auto& [contract, size] : by_contract) totals.max_symbol_contracts = std::max(totals.max_symbol_contracts, size);
    return totals;
}

std::uint32_t OpenSizes::of(std::int64_t account) const {
    const auto own = by_account.find(account);
    return unattributed + (own == by_account.end() ? 0 : own->second);
}

ContractNets OpenSizes::nets_of(std::int64_t account) const {
    ContractNets nets = unattributed_nets;
    if (const auto own = nets_by_account.find(account); own != nets_by_account.end()) {
        for (const auto& [contract, net] : own->second) nets[contract] += net;
    }
    std::erase_if(nets, [](const auto& held) { return held.second == 0; });
    return nets;
}

OpenSizes open_sizes(const json::Value& list) {
    OpenSizes open;
    if (!list.is_array()) return open;
    for (const auto& position : list.as_array()) {
        const std::uint32_t size = position_size(position);
        if (size == 0) continue;
        const json::Value* net = position.find("netPos");
        const bool short_side = (net->is_int() && net->as_int() < 0) || (net->is_float() && net->as_float() < 0);
        const std::int64_t signed_size = short_side ? -std::int64_t{size} : std::int64_t{size};
        const auto contract_id = json_i64(position.find("contractId"));
        const std::string contract = contract_id ? std::to_string(*contract_id) : "";
        if (const auto account = json_i64(position.find("accountId"))) {
            open.by_account[*account] += size;
            open.nets_by_account[*account][contract] += signed_size;
        } else {
            open.unattributed += size;
            open.unattributed_nets[contract] += signed_size;
        }
    }
    return open;
}

ContractNets held_into_day(const OpenSizes& open, const std::vector<Fill>& todays_fills) {
    ContractNets held = open.unattributed_nets;
    for (const auto& [account, nets] : open.nets_by_account) {
        for (const auto& [contract, net] : nets) held[contract] += net;
    }
    for (const auto& fill : todays_fills) {
        if (fill.action == "Buy") held[std::to_string(fill.contract_id)] -= fill.qty;
        if (fill.action == "Sell") held[std::to_string(fill.contract_id)] += fill.qty;
    }
    std::erase_if(held, [](const auto& lot) { return lot.second == 0; });
    return held;
}

ContractTrips trips_by_contract(const std::vector<Fill>& fills, const ContractNets& held_before) {
    std::map<std::int64_t, std::vector<Fill>> by_contract;
    for (const auto& fill : fills) by_contract[fill.contract_id].push_back(fill);
    ContractTrips trips;
    for (auto& [contract, own] : by_contract) {
        // The held lot opens the contract's fills (a timestamp that does not
        // read sorts first) at a price not known: its trip's result is none.
        if (const auto held = held_before.find(std::to_string(contract)); held != held_before.end()) {
            own.insert(own.begin(), Fill{"", contract, {}, held->second > 0 ? "Buy" : "Sell",
                                         held->second > 0 ? held->second : -held->second,
                                         std::numeric_limits<double>::quiet_NaN()});
        }
        std::vector<std::optional<double>> results;
        for (const RoundTrip& trip : build_round_trips(own)) {
            results.push_back(std::isnan(trip.pnl) ? std::nullopt : std::optional<double>(trip.pnl));
        }
        if (!results.empty()) trips[std::to_string(contract)] = std::move(results);
    }
    return trips;
}

std::map<std::string, std::uint32_t> trip_counts(const ContractTrips& trips) {
    std::map<std::string, std::uint32_t> counts;
    for (const auto& [contract, results] : trips) counts[contract] = static_cast<std::uint32_t>(results.size());
    return counts;
}

std::vector<RoundTrip> merge_trips(const std::vector<RoundTrip>& history, const std::vector<RoundTrip>& trips) {
    std::vector<RoundTrip> merged = history;
    for (const auto& trip : trips) {
        const bool known = std::any_of(merged.begin(), merged.end(), [&](const RoundTrip& t) { return same_trip(t, trip); });
        if (!known) merged.push_back(trip);
    }
    return merged;
}

std::expected<CycleResult, CycleFailure> poll_broker(http::Client& client, const std::string& rest_base,
                                                     const std::string& token, UnixSeconds now,
                                                     const ContractNets* known_lots) {
    const auto poll_failure = [](std::string text) { return std::unexpected(CycleFailure{CycleFailureKind::poll, std::move(text)}); };
    CycleResult result;
    result.read_at = now;

    const auto account_list = broker_get_json(client, rest_base + "/account/list", token);
    if (!account_list) return poll_failure(account_list.error());
    result.broker_accounts = read_account_list(*account_list);

    const auto fill_list = broker_get_json(client, rest_base + "/fill/list", token);
    if (!fill_list) return poll_failure(fill_list.error());
    std::vector<Fill> fills = read_fill_list(*fill_list);

    for (const auto& account : result.broker_accounts) {
        const json::Value body(json::Object{{"accountId", {}, account.id}});
        const auto answer = broker_post_json(client, rest_base + "/cashBalance/getcashbalancesnapshot", token, body);
        if (!answer) return poll_failure(answer.error());
        const auto cash = read_cash_figures(*answer);
        if (!cash) return std::unexpected(CycleFailure{CycleFailureKind::figures, "account " + account.name + ": " + cash.error()});
        result.realized_pnl += cash->realized;
        result.open_pnl += cash->open;
        result.accounts.push_back(AccountSnapshot{account.id, account.name, cash->balance, cash->realized + cash->open, "", "", false});
        result.account_results.push_back(
            AccountResults{account.id, cash->realized, cash->open, cash->week_realized, !cash->balance_read});
    }
    if (!sums_finite(result)) {
        return std::unexpected(CycleFailure{CycleFailureKind::figures, "cash balance figures add up past the range of a number"});
    }

    const auto position_list = broker_get_json(client, rest_base + "/position/list", token);
    if (!position_list) return poll_failure(position_list.error());
    result.positions = position_totals(*position_list);
    const OpenSizes open = open_sizes(*position_list);
    for (auto& account : result.account_results) {
        account.open_size = open.of(account.id);
        account.positions = open.nets_of(account.id);
    }

    std::map<std::int64_t, std::optional<std::string>> names;
    for (const auto& fill : fills) names.emplace(fill.contract_id, std::nullopt);
    for (auto& [contract, name] : names) name = contract_name(client, rest_base, token, contract);
    name_fills(fills, names);

    const std::vector<Fill> today = fills_since(fills, trading_day_start(now));
    result.trade_count = static_cast<std::uint32_t>(today.size());
    result.stats = psi_score(today);
    result.held_into_day = known_lots ? *known_lots : held_into_day(open, today);
    result.todays_trips = trips_by_contract(today, result.held_into_day);
    result.trips = build_round_trips(fills);
    return result;
}

}  // namespace vb
