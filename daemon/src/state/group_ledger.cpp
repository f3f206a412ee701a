#include "state/group_ledger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "state/broker_group.hpp"

namespace vb {
namespace {

constexpr double micro_units_per_unit = 1e6;

template <class MicroUnits>
double in_units(MicroUnits figure) {
    return static_cast<double>(figure) / micro_units_per_unit;
}

// Adds (`sign` 1) or takes away (-1) one reading holding `value`; a value no
// reading holds leaves the map, so its first and last keys are the extremes.
template <class Value>
void count_value(std::map<Value, std::uint32_t>& readings, const Value& value, int sign) {
    const auto it = readings.try_emplace(value, 0).first;
    it->second += static_cast<std::uint32_t>(sign);
    if (it->second == 0) readings.erase(it);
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

GroupLedger::Share GroupLedger::share_of(const std::string& key, const FeedEntry& entry) {
    Share share;
    if (entry.figures_read_at) share.day_end = next_daily_reset(*entry.figures_read_at);
    share.read_order = entry.figures_read_order;
    share.trades = entry.trade_count;
    share.contracts = entry.contracts;
    share.one_symbol = entry.max_symbol_contracts;
    share.open_positions = entry.open_positions;
    share.round_trips = entry.round_trip_count;
    if (!std::isnan(entry.psi)) share.discipline_score = entry.psi;
    const std::string_view environment = entry.demo ? "demo/" : "live/";
    std::set<std::string> listed;
    for (const auto& account : entry.accounts) {
        std::string name = std::string(environment) + std::to_string(account.id);
        if (!listed.insert(name).second) continue;
        AccountShare counted;
        AccountReading& reading = counted.reading;
        reading = AccountReading{name, account.balance, std::nullopt, account.balance, entry.round_trip_count,
                                 entry.trade_count, entry.contracts};
        reading.read_at = entry.figures_read_at.value_or(0);
        reading.read_order = entry.figures_read_order;
        reading.contract_trips = entry.round_trips_by_contract;
        reading.trip_results = entry.trip_results_by_contract;
        reading.sole_account = entry.accounts.size() == 1;
        counted.balance = to_micro_units(account.balance);
        const auto results = std::find_if(entry.account_results.begin(), entry.account_results.end(),
                                          [&](const AccountResults& r) { return r.id == account.id; });
        if (results != entry.account_results.end()) {
            reading.equity += results->open;
            reading.realized = results->realized;
            reading.week_realized = results->week_realized;
            reading.balance_unread = results->balance_unread;
            reading.open_size = results->open_size;
            reading.positions = results->positions;
            counted.open = to_micro_units(results->open);
            counted.realized = to_micro_units(results->realized);
        }
        share.accounts.push_back(std::move(counted));
    }
    if (listed.empty()) {
        share.account_set = "session " + key;
    } else {
        for (const std::string& name : listed) share.account_set += name + " ";
    }
    return share;
}

const GroupLedger::Share& GroupLedger::latest(const Group& group, const std::set<std::string>& keys) {
    const Share* newest = nullptr;
    for (const std::string& key : keys) {
        const Share& share = group.members.find(key)->second;
        if (newest == nullptr || share.read_order > newest->read_order) newest = &share;
    }
    return *newest;
}

const GroupLedger::AccountShare& GroupLedger::account_in(const Share& share, std::string_view account) {
    return *std::find_if(share.accounts.begin(), share.accounts.end(),
                         [&](const AccountShare& counted) { return counted.reading.account == account; });
}

void GroupLedger::forget_day_if_empty(Group& group, UnixSeconds day_end) {
    const auto day = group.days.find(day_end);
    if (day->second.readings == 0) group.days.erase(day);
}

// The counts add up modulo 2^32, as the figures they sum do: taking a
// reading away undoes its adding exactly.
void GroupLedger::count_account(Group& group, const Share& share, const AccountShare& account, int sign) {
    group.equity += sign * (Wide{account.balance} + account.open);
    if (!share.day_end) return;
    Day& day = group.days[*share.day_end];
    day.day_pnl += sign * (Wide{account.realized} + account.open);
    day.realized += sign * Wide{account.realized};
    day.readings += static_cast<std::uint32_t>(sign);
    forget_day_if_empty(group, *share.day_end);
}

void GroupLedger::count_set(Group& group, const Share& share, int sign) {
    const auto times = static_cast<std::uint32_t>(sign);
    group.contracts += times * share.contracts;
    group.open_positions += times * share.open_positions;
    count_value(group.one_symbol, share.one_symbol, sign);
    if (!share.day_end) return;
    Day& day = group.days[*share.day_end];
    day.trades += times * share.trades;
    day.round_trips += times * share.round_trips;
    if (share.discipline_score) count_value(day.scores, *share.discipline_score, sign);
    day.readings += times;
    forget_day_if_empty(group, *share.day_end);
}

// What an account or a set of accounts adds to its group is what its latest
// reading holds: a session that joins or leaves its holders takes that
// reading's figures away and adds those of the latest reading after it.
template <class Count>
void GroupLedger::move_holder(Group& group, Holders& holders, const std::string& held, const std::string& key, bool joins,
                              Count count) {
    const auto keys = holders.try_emplace(held).first;
    if (!keys->second.empty()) count(latest(group, keys->second), -1);
    if (joins) {
        keys->second.insert(key);
    } else {
        keys->second.erase(key);
    }
    if (keys->second.empty()) {
        holders.erase(keys);
        return;
    }
    count(latest(group, keys->second), 1);
}

void GroupLedger::move_member(Group& group, const std::string& key, bool joins) {
    const Share& member = group.members.find(key)->second;
    for (const AccountShare& account : member.accounts) {
        const std::string& name = account.reading.account;
        move_holder(group, group.account_holders, name, key, joins, [&](const Share& share, int sign) {
            count_account(group, share, account_in(share, name), sign);
        });
    }
    move_holder(group, group.set_holders, member.account_set, key, joins,
                [&](const Share& share, int sign) { count_set(group, share, sign); });
}

void GroupLedger::join(Group& group, const std::string& key, Share share) {
    group.members.insert_or_assign(key, std::move(share));
    move_member(group, key, true);
}

void GroupLedger::leave(Group& group, const std::string& key) {
    move_member(group, key, false);
    group.members.erase(key);
}

void GroupLedger::update(const std::string& key, const FeedEntry& entry) {
    Share share = share_of(key, entry);
    const auto held = group_of_.find(key);
    if (held != group_of_.end() && in_broker_group(entry.broker, entry.demo, held->second)) {
        Group& group = groups_.find(held->second)->second;
        leave(group, key);
        join(group, key, std::move(share));
        return;
    }
    remove(key);
    std::string name = broker_group_key(entry.broker, entry.demo);
    join(groups_[name], key, std::move(share));
    group_of_.emplace(key, std::move(name));
}

void GroupLedger::remove(const std::string& key) {
    const auto held = group_of_.find(key);
    if (held == group_of_.end()) return;
    const auto group = groups_.find(held->second);
    leave(group->second, key);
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
    for (const auto& [account, keys] : group.account_holders) {
        const Share& share = latest(group, keys);
        reading.accounts.push_back(account_in(share, account).reading);
        if (share.day_end != day_end) {
            reading.accounts.back().realized.reset();
            reading.accounts.back().week_realized.reset();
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
