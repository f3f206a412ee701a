#include "state/group_ledger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "state/broker_group.hpp"

namespace vb {
namespace {

constexpr double micro_units_per_unit = 1e6;

template <class MicroUnits>
double in_units(MicroUnits figure) {
    return static_cast<double>(figure) / micro_units_per_unit;
}

// Adds (`sign` 1) or takes away (-1) one session holding `value`; a value no
// session holds leaves the map, so its first and last keys are the extremes.
template <class Value>
void count_session(std::map<Value, std::uint32_t>& sessions, const Value& value, int sign) {
    const auto it = sessions.try_emplace(value, 0).first;
    it->second += static_cast<std::uint32_t>(sign);
    if (it->second == 0) sessions.erase(it);
}

}  // namespace

std::int64_t to_micro_units(double figure) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    constexpr double range_end = 9223372036854775808.0;  // 2^63, exact as a double
    if (std::isnan(figure)) return lowest;
    const double scaled = std::round(figure * micro_units_per_unit);
    if (scaled >= range_end) return highest;
    if (scaled <= -range_end) return lowest;
    return static_cast<std::int64_t>(scaled);
}

GroupLedger::Share GroupLedger::share_of(const FeedEntry& entry) {
    Share share;
    if (entry.figures_read_at) share.day_end = next_daily_reset(*entry.figures_read_at);
    share.realized = to_micro_units(entry.realized_pnl);
    share.open = to_micro_units(entry.open_pnl);
    share.equity = share.open;
    share.trades = entry.trade_count;
    share.contracts = entry.contracts;
    share.one_symbol = entry.max_symbol_contracts;
    share.open_positions = entry.open_positions;
    share.round_trips = entry.round_trip_count;
    if (!std::isnan(entry.psi)) share.discipline_score = entry.psi;
    const std::string_view environment = entry.demo ? "demo/" : "live/";
    share.accounts.reserve(entry.accounts.size());
    for (const auto& account : entry.accounts) {
        share.equity += to_micro_units(account.balance);
        AccountReading reading{std::string(environment) + std::to_string(account.id), account.balance,
                               std::nullopt, account.balance, entry.round_trip_count, entry.trade_count,
                               entry.contracts};
        reading.read_at = entry.figures_read_at.value_or(0);
        reading.read_order = entry.figures_read_order;
        reading.contract_trips = entry.round_trips_by_contract;
        reading.sole_account = entry.accounts.size() == 1;
        const auto results = std::find_if(entry.account_results.begin(), entry.account_results.end(),
                                          [&](const AccountResults& r) { return r.id == account.id; });
        if (results != entry.account_results.end()) {
            reading.equity += results->open;
            reading.realized = results->realized;
            reading.week_realized = results->week_realized;
            reading.balance_unread = results->balance_unread;
            reading.open_size = results->open_size;
            reading.positions = results->positions;
        }
        share.accounts.push_back(std::move(reading));
    }
    return share;
}

void GroupLedger::add(Group& group, const Share& share, int sign) {
    // The counts add up modulo 2^32, as the figures they sum do: taking a
    // session away undoes its adding exactly.
    const auto times = static_cast<std::uint32_t>(sign);
    group.equity += sign * share.equity;
    group.contracts += times * share.contracts;
    group.open_positions += times * share.open_positions;
    count_session(group.one_symbol, share.one_symbol, sign);
    if (!share.day_end) return;
    const auto found = group.days.try_emplace(*share.day_end).first;
    Day& day = found->second;
    day.day_pnl += sign * (Wide{share.realized} + share.open);
    day.realized += sign * Wide{share.realized};
    day.trades += times * share.trades;
    day.round_trips += times * share.round_trips;
    if (share.discipline_score) count_session(day.scores, *share.discipline_score, sign);
    day.sessions += times;
    if (day.sessions == 0) group.days.erase(found);
}

void GroupLedger::update(const std::string& key, const FeedEntry& entry) {
    Share share = share_of(entry);
    const auto held = group_of_.find(key);
    if (held != group_of_.end() && in_broker_group(entry.broker, entry.demo, held->second)) {
        Group& group = groups_.find(held->second)->second;
        Share& kept = group.members.find(key)->second;
        add(group, kept, -1);
        add(group, share, 1);
        kept = std::move(share);
        return;
    }
    remove(key);
    std::string name = broker_group_key(entry.broker, entry.demo);
    Group& group = groups_[name];
    add(group, share, 1);
    group.members.emplace(key, std::move(share));
    group_of_.emplace(key, std::move(name));
}

void GroupLedger::remove(const std::string& key) {
    const auto held = group_of_.find(key);
    if (held == group_of_.end()) return;
    const auto group = groups_.find(held->second);
    const auto member = group->second.members.find(key);
    add(group->second, member->second, -1);
    group->second.members.erase(member);
    if (group->second.members.empty()) groups_.erase(group);
    group_of_.erase(held);
}

GroupReading GroupLedger::read(std::string_view name, UnixSeconds read_at) const {
    GroupReading reading;
    const auto found = groups_.find(name);
    if (found == groups_.end()) return reading;
    const Group& group = found->second;
    GroupTotals& totals = reading.totals;
    totals.equity = in_units(group.equity);
    totals.contracts = group.contracts;
    totals.open_positions = group.open_positions;
    if (!group.one_symbol.empty()) totals.contracts_one_symbol = group.one_symbol.rbegin()->first;

    const UnixSeconds day_end = next_daily_reset(read_at);
    if (const auto day = group.days.find(day_end); day != group.days.end()) {
        totals.day_pnl = in_units(day->second.day_pnl);
        totals.realized_pnl = in_units(day->second.realized);
        totals.trades = day->second.trades;
        totals.round_trips = day->second.round_trips;
        if (!day->second.scores.empty()) {
            totals.lowest_discipline_score = std::min(totals.lowest_discipline_score, day->second.scores.begin()->first);
        }
    }
    for (const auto& [key, share] : group.members) {
        const bool today = share.day_end == day_end;
        for (const AccountReading& account : share.accounts) {
            reading.accounts.push_back(account);
            if (!today) {
                reading.accounts.back().realized.reset();
                reading.accounts.back().week_realized.reset();
            }
        }
    }
    return reading;
}

std::vector<std::string> GroupLedger::groups() const {
    std::vector<std::string> names;
    names.reserve(groups_.size());
    for (const auto& [name, group] : groups_) names.push_back(name);
    return names;
}

}  // namespace vb
