#include "enforce/rule_checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace vb {
namespace {

// A float limit is breached when present, above 0 and reached; NaN never is.
bool loss_reached(const std::optional<double>& limit, double result) { return limit && *limit > 0 && result <= -*limit; }
bool target_reached(const std::optional<double>& target, double result) {
    return target && *target > 0 && result >= *target;
}
// A count limit of 0 never breaches; reaching the limit does.
bool count_reached(const std::optional<std::uint32_t>& limit, std::uint32_t count) {
    return limit && *limit >= 1 && count >= *limit;
}

}  // namespace

std::vector<std::string> breached_rule_keys(const RuleConfig& rules, const GroupFigures& figures) {
    const GroupTotals& t = figures.totals;
    const std::array<std::pair<std::string_view, bool>, 10> checks{{
        {"daily_loss", loss_reached(rules.loss_limit, t.day_pnl)},
        {"profit_target", target_reached(rules.profit_target, t.day_pnl)},
        {"max_trades", count_reached(rules.max_trades, t.trades)},
        {"max_contracts", count_reached(rules.max_contracts, t.contracts)},
        {"max_contracts_symbol", count_reached(rules.max_contracts_symbol, t.contracts_one_symbol)},
        {"max_open_positions", count_reached(rules.max_open_positions, t.open_positions)},
        {"weekly_loss", loss_reached(rules.weekly_loss_limit, figures.week_pnl)},
        {"weekly_profit_target", target_reached(rules.weekly_profit_target, figures.week_pnl)},
        {"max_consecutive_losses", count_reached(rules.max_consecutive_losses, figures.loss_streak)},
        {"psi_below", rules.psi_below && *rules.psi_below > 0 && t.lowest_discipline_score <= *rules.psi_below},
    }};
    std::vector<std::string> keys;
    for (const auto& [key, breached] : checks) {
        if (breached) keys.emplace_back(key);
    }
    return keys;
}

bool is_weekly_breach_key(std::string_view key) { return key == "weekly_loss" || key == "weekly_profit_target"; }

std::int64_t trading_week_id(UnixSeconds now) { return week_id_at(next_weekly_reset(now)); }

namespace {

constexpr double result_margin = 0.01;

bool moved(double realized, double from) { return realized < from - result_margin || realized > from + result_margin; }

// The day's realized result read with the last balance, when that was read
// in the trading day `day` (an earlier form read it with `last_realized`).
std::optional<double> realized_at_balance(const GroupStateful& entry, UnixSeconds day) {
    const std::optional<double> at = entry.balance_realized ? entry.balance_realized : entry.last_realized;
    const std::optional<std::int64_t> on = entry.balance_realized ? entry.balance_day : entry.last_day;
    return on == day ? at : std::nullopt;
}

// The day's realized result since the last balance that was read: all of it
// when that was read in another trading day.
double realized_since_balance(const GroupStateful& entry, double realized, UnixSeconds day) {
    const std::optional<double> at = realized_at_balance(entry, day);
    return at ? realized - *at : realized;
}

// The equity the week is measured with: for a balance that was not read, the
// last one read moved by what was realized since (no cash is taken to have
// moved); none when no balance was ever read.
std::optional<double> week_equity(const GroupStateful& entry, const AccountReading& reading, UnixSeconds day) {
    if (!reading.balance_unread) return reading.equity;
    if (!entry.last_balance) return std::nullopt;
    const double open = reading.equity - reading.balance;
    return *entry.last_balance + realized_since_balance(entry, reading.realized.value_or(0), day) + open;
}

// What the balance moved since the last one read beyond the day's realized
// result: cash, or what an ended day did after its last reading.
std::optional<double> balance_beyond_realized(const GroupStateful& entry, const AccountReading& reading, UnixSeconds day) {
    if (reading.balance_unread || !reading.realized || !entry.last_balance) return std::nullopt;
    return reading.balance - *entry.last_balance - realized_since_balance(entry, *reading.realized, day);
}

}  // namespace

WeekResult update_week_result(GroupStateful& entry, std::int64_t week_id, const AccountReading& reading, UnixSeconds day) {
    const bool this_week = entry.week_id == week_id && entry.week_anchor;
    const std::optional<double> equity = week_equity(entry, reading, day);
    if (!equity) return {reading.realized ? *reading.realized + reading.equity - reading.balance : 0, false};
    if (!reading.realized) return {this_week ? *equity - *entry.week_anchor - entry.week_cash : 0, false};
    const GroupStateful before = entry;
    const double realized = *reading.realized;
    if (reading.balance_unread) {
        if (!this_week) {
            entry.week_id = week_id;
            entry.week_cash = 0;
            entry.week_anchor = *equity - realized;
            entry.week_open = reading.equity - reading.balance;
        }
        return {*equity - *entry.week_anchor - entry.week_cash, entry != before};
    }
    const bool same_day = realized_at_balance(entry, day).has_value();
    const std::optional<double> beyond = balance_beyond_realized(entry, reading, day);
    const double unread_fall = beyond && !same_day ? std::min(0.0, *beyond) : 0.0;
    if (!this_week) {
        entry.week_id = week_id;
        entry.week_cash = 0;
        entry.week_anchor = reading.equity - realized - unread_fall;
        entry.week_open = reading.equity - reading.balance;
    } else if (!beyond) {
        // Kept by a release that stored no balance: a rise of the week so far
        // may be cash and does not count; a fall does.
        entry.week_cash = std::max(0.0, reading.equity - *entry.week_anchor);
    } else {
        entry.week_cash += *beyond - unread_fall;
    }
    entry.last_balance = reading.balance;
    entry.balance_realized = realized;
    entry.balance_day = day;
    return {reading.equity - *entry.week_anchor - entry.week_cash, entry != before};
}

std::optional<double> broker_week_result(const GroupStateful& entry, std::int64_t week_id, const AccountReading& reading,
                                         UnixSeconds day) {
    if (!reading.realized || !reading.week_realized) return std::nullopt;
    const date::weekday starts_on{date::floor<date::days>(to_eastern(day))};
    // Days starting Friday or Saturday 17:00 are the weekend close: no trade
    // date of the broker's, whose figure may still be the ended week's.
    if (starts_on == date::Friday || starts_on == date::Saturday) return std::nullopt;
    // On the week's first trade date the week holds that day alone: a figure
    // that differs is not this week's yet.
    if (starts_on == date::Sunday && moved(*reading.week_realized, *reading.realized)) return std::nullopt;
    const double open_at_anchor = entry.week_id == week_id ? entry.week_open : 0;
    return *reading.week_realized + reading.equity - reading.balance - open_at_anchor;
}

namespace {

// The trade that closed at this reading: its result is the move since the
// last close, and one that did not move yet takes the cash result read soon
// after it.
void count_close(GroupStateful& entry, double realized, const AccountReading& reading) {
    if (realized < *entry.realized_at_close - result_margin) {
        ++entry.loss_streak;
    } else if (realized > *entry.realized_at_close + result_margin) {
        entry.loss_streak = 0;
    }
    entry.result_due = !moved(realized, *entry.realized_at_close);
    entry.result_in_balance = false;
    entry.realized_at_close = realized;
    entry.fills_at_close = reading.fills;
}

// True when the account's position fell back to a size it rose from since
// the last close: the lots added since are closed. The levels follow the size.
bool lots_closed(GroupStateful& entry, std::uint32_t size) {
    const std::uint32_t last = entry.last_open_size.value_or(size);
    bool closed = false;
    while (!entry.open_levels.empty() && size <= entry.open_levels.back() && size < last) {
        entry.open_levels.pop_back();
        closed = true;
    }
    if (size > last) entry.open_levels.push_back(last);
    return closed;
}

template <class Figures>
typename Figures::mapped_type held(const Figures& figures, const std::string& contract) {
    const auto it = figures.find(contract);
    return it == figures.end() ? 0 : it->second;
}

std::int64_t side_of(std::int64_t net) { return (net > 0) - (net < 0); }

// What the account's positions and the round trips listed show of each
// contract's trips since the last reading.
struct TripsSeen {
    bool reversed = false;          // a position went from long to short or back: a trip closed
    std::uint32_t listed_late = 0;  // round trips of trips already counted
    std::uint32_t unmatched = 0;    // round trips no position of this account showed close
};

// A contract's trip closes when its position goes flat or reverses; its
// round trip, listed with or after it, is matched with it. One listed after
// it is waited for until the contract opens again (a round trip listed
// later is another trip's); that is also when the day's fills list a round
// trip for a lot held into the day, whose opening fill is not among them:
// its closing fill reads as an opening one, closed by the next opening fill.
TripsSeen match_trips(GroupStateful& entry, const AccountReading& reading) {
    TripsSeen seen;
    const auto& listed_before = *entry.contract_trips;
    std::set<std::string> contracts;
    for (const ContractNets* nets : {&std::as_const(entry.positions), &reading.positions}) {
        for (const auto& [contract, net] : *nets) contracts.insert(contract);
    }
    for (const auto& [contract, trips] : reading.contract_trips) contracts.insert(contract);
    for (const std::string& contract : contracts) {
        const std::int64_t before = held(entry.positions, contract);
        const std::int64_t now = held(reading.positions, contract);
        const std::uint32_t listed = held(reading.contract_trips, contract);
        const std::uint32_t listed_then = held(listed_before, contract);
        std::uint32_t new_trips = listed > listed_then ? listed - listed_then : 0;
        const bool ended = before != 0 && side_of(now) != side_of(before);
        seen.reversed = seen.reversed || (ended && now != 0);
        std::uint32_t& ahead = entry.trips_ahead[contract];
        const std::uint32_t late = std::min(new_trips, ahead);
        ahead -= late;
        new_trips -= late;
        seen.listed_late += late;
        if (before == 0 && now != 0) ahead = 0;
        if (ended) {
            if (new_trips > 0) {
                --new_trips;
            } else {
                ahead = 1;
            }
        }
        seen.unmatched += new_trips;
    }
    std::erase_if(entry.trips_ahead, [](const auto& waiting) { return waiting.second == 0; });
    return seen;
}

// A fall of the balance beyond the realized results is the loss of a trade
// of an ended day that waits for its result.
bool took_ended_days_result(GroupStateful& entry, std::optional<double> unread_result) {
    if (!unread_result || *unread_result >= -result_margin) return false;
    ++entry.loss_streak;
    entry.result_due = false;
    entry.result_in_balance = false;
    return true;
}

void update_closes(GroupStateful& entry, double realized, const AccountReading& reading, std::optional<double> unread_result) {
    if (entry.result_due && entry.result_in_balance && took_ended_days_result(entry, unread_result)) {
        entry.realized_at_close = realized;
        entry.fills_at_close = reading.fills;
    }
    // An earlier form kept no fill count, and a list that got shorter was
    // trimmed: either way no fill beyond the ones listed now is known.
    const std::uint32_t fills_before = std::min(entry.fills_at_close.value_or(reading.fills), reading.fills);
    entry.fills_at_close = fills_before;
    const bool fills_since_close = reading.fills > fills_before;
    const bool result_moved = moved(realized, *entry.realized_at_close);
    TripsSeen trips = match_trips(entry, reading);
    // A trade counted from its cash result waits for its round trip until
    // the account opens a position again.
    if (entry.last_open_size == 0 && reading.open_size > 0) entry.closes_ahead = 0;
    const std::uint32_t cash_late = std::min(trips.unmatched, entry.closes_ahead);
    entry.closes_ahead -= cash_late;
    trips.unmatched -= cash_late;
    const std::uint32_t listed_late = trips.listed_late + cash_late;
    const bool own_close = lots_closed(entry, reading.open_size) || trips.reversed;
    // A close read before its cash result takes the result read next, its
    // closing fill listed by then or not; a close read now as well waits for
    // a result of its own.
    const bool result_came = entry.result_due && result_moved;
    if (result_came) count_close(entry, realized, reading);
    // Round trips are the session's, built from fills that name no account:
    // of a session listing several accounts, one counts for this account only
    // while this account holds nothing.
    const bool flat = reading.open_size == 0;
    const bool trips_closed = trips.unmatched > 0 && (reading.sole_account || flat);
    const bool closed_by_cash = !result_came && flat && fills_since_close && result_moved && listed_late == 0;
    if (own_close || trips_closed || closed_by_cash) {
        count_close(entry, realized, reading);
        if (!own_close && !trips_closed) ++entry.closes_ahead;
    } else if (flat && listed_late > 0) {
        // What was realized since the counted close (a fee) belongs to it.
        entry.realized_at_close = realized;
        entry.fills_at_close = reading.fills;
    }
}

// True when a trip the account held at the last reading has closed since.
bool trip_closed_since(const GroupStateful& entry, const AccountReading& reading) {
    return std::any_of(entry.positions.begin(), entry.positions.end(), [&](const auto& held_then) {
        return side_of(held(reading.positions, held_then.first)) != side_of(held_then.second);
    });
}

// A trade that closed in the ended day, or across its end, without its
// result read in it: a fall of the balance beyond the new day's realized
// result is that result, now or when the balance shows it; else it takes
// what the new day realizes (from 0, its start), now or at the next result
// read.
void count_carried_close(GroupStateful& entry, double realized, const AccountReading& reading,
                         std::optional<double> unread_result) {
    if (took_ended_days_result(entry, unread_result)) return;
    entry.realized_at_close = 0;
    count_close(entry, realized, reading);
    entry.result_in_balance = entry.result_due;
}

}  // namespace

bool update_loss_streak(GroupStateful& entry, const AccountReading& reading, UnixSeconds day,
                        std::optional<double> unread_result) {
    const GroupStateful before = entry;
    const double realized = *reading.realized;
    const bool same_day = entry.last_realized && entry.last_day == day;
    const bool counting = entry.realized_at_close && entry.last_round_trips && entry.contract_trips;
    if (!same_day || !counting) {
        const bool carried_close = counting && (entry.result_due || trip_closed_since(entry, reading));
        // What was realized and listed before belongs to no trade of the day;
        // a position held into it is one opened from flat.
        entry.realized_at_close = realized;
        entry.fills_at_close = reading.fills;
        entry.closes_ahead = 0;
        entry.result_due = false;
        entry.result_in_balance = false;
        entry.open_levels.clear();
        if (reading.open_size > 0) entry.open_levels.push_back(0);
        entry.trips_ahead.clear();
        if (carried_close) count_carried_close(entry, realized, reading, unread_result);
    } else {
        update_closes(entry, realized, reading, unread_result);
    }
    entry.last_realized = realized;
    entry.last_day = day;
    entry.last_round_trips = reading.round_trips;
    entry.last_open_size = reading.open_size;
    entry.positions = reading.positions;
    entry.contract_trips = reading.contract_trips;
    return entry != before;
}

namespace {

// Each account once, in its latest reading (the first of equals).
std::vector<const AccountReading*> latest_readings(const std::vector<AccountReading>& accounts) {
    std::map<std::string_view, const AccountReading*> latest;
    std::vector<const AccountReading*> ordered;
    for (const AccountReading& account : accounts) {
        const auto [it, first] = latest.try_emplace(account.account, &account);
        if (first) {
            ordered.push_back(&account);
        } else if (account.read_order > it->second->read_order) {
            *std::find(ordered.begin(), ordered.end(), it->second) = &account;
            it->second = &account;
        }
    }
    return ordered;
}

}  // namespace

AccountsResult update_account_figures(StatefulState& state, const std::vector<AccountReading>& accounts,
                                      std::int64_t week_id, UnixSeconds day) {
    AccountsResult result;
    for (const AccountReading* latest : latest_readings(accounts)) {
        const AccountReading& account = *latest;
        GroupStateful& kept = stateful_entry(state, account.account);
        // An older reading than the figures follow is only read: the week
        // it shows, on a copy.
        GroupStateful older = kept;
        const bool current = account.read_order >= kept.read_order;
        GroupStateful& entry = current ? kept : older;
        entry.read_order = account.read_order;
        const std::optional<double> unread_result = balance_beyond_realized(entry, account, day);
        // Kept up to date beside the broker's own figure, to fall back on.
        const WeekResult week = update_week_result(entry, week_id, account, day);
        const std::uint32_t streak = entry.loss_streak;
        const bool streak_changed = current && account.realized && update_loss_streak(entry, account, day, unread_result);
        result.new_loss = result.new_loss || entry.loss_streak > streak;
        result.week_pnl += broker_week_result(entry, week_id, account, day).value_or(week.week_pnl);
        result.loss_streak = std::max(result.loss_streak, entry.loss_streak);
        result.changed = result.changed || (current && week.changed) || streak_changed;
    }
    return result;
}

std::string format_money(double value) {
    std::array<char, 400> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{}) return fmt::format("{}", value);
    return std::string(text.data(), end);
}

std::string breach_detail(std::string_view group, const GroupFigures& figures) {
    const GroupTotals& t = figures.totals;
    return fmt::format("group={}, pnl={}, trades={}, contracts={}, symbol={}, positions={}, weekly={}, streak={}, psi={:.0f}",
                       group, format_money(t.day_pnl), t.trades, t.contracts, t.contracts_one_symbol, t.open_positions,
                       format_money(figures.week_pnl), figures.loss_streak, t.lowest_discipline_score);
}

}  // namespace vb
