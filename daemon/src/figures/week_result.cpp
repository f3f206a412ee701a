#include "figures/week_result.hpp"

#include <algorithm>

#include "figures/balance_moves.hpp"
#include "figures/result_margin.hpp"

namespace vb {

std::int64_t trading_week_id(UnixSeconds now) { return week_id_at(next_weekly_reset(now)); }

namespace {

// The equity the week is measured with: for a balance that was not read, the
// last one read moved by what was realized since (no cash is taken to have
// moved); none when no balance was ever read.
std::optional<double> week_equity(const GroupStateful& entry, const AccountReading& reading, UnixSeconds day) {
    if (!reading.balance_unread) return reading.equity;
    if (!entry.last_balance) return std::nullopt;
    const double open = reading.equity - reading.balance;
    return *entry.last_balance + realized_since_balance(entry, reading.realized.value_or(0), day) + open;
}

date::weekday weekday_of(UnixSeconds day) { return date::weekday{date::floor<date::days>(to_eastern(day))}; }

// Trading days starting Friday or Saturday 17:00 are the weekend close: no
// trade date of the broker's, the week's trading not yet begun.
bool in_weekend_close(UnixSeconds day) {
    const date::weekday starts_on = weekday_of(day);
    return starts_on == date::Friday || starts_on == date::Saturday;
}

// The open result a week is measured from when its first reading is at
// `open` in the trading day `day`: that reading's while the week's trading
// has not begun, else that of the last reading before the week, which holds
// what the lots moved in the ended week; with none read in the week before,
// none, so that a lot carried into the week counts its whole result.
double open_at_week_start(const GroupStateful& entry, double open, UnixSeconds day) {
    if (in_weekend_close(day)) return open;
    constexpr UnixSeconds week_seconds = 7 * 86400;
    const bool read_last_week = entry.last_open && entry.last_open_week == trading_week_id(day - week_seconds);
    return read_last_week ? *entry.last_open : 0;
}

}  // namespace

WeekResult update_week_result(GroupStateful& entry, std::int64_t week_id, const AccountReading& reading, UnixSeconds day) {
    const bool this_week = entry.week_id == week_id && entry.week_anchor;
    const std::optional<double> equity = week_equity(entry, reading, day);
    if (!equity) return {reading.realized ? *reading.realized + reading.equity - reading.balance : 0, false};
    if (!reading.realized) return {this_week ? *equity - *entry.week_anchor - entry.week_cash : 0, false};
    const GroupStateful before = entry;
    const double realized = *reading.realized;
    const double open = reading.equity - reading.balance;
    const double open_at_start = this_week ? entry.week_open : open_at_week_start(entry, open, day);
    entry.last_open = open;
    entry.last_open_week = week_id;
    if (reading.balance_unread) {
        if (!this_week) {
            entry.week_id = week_id;
            entry.week_cash = 0;
            entry.week_anchor = *equity - open + open_at_start - realized;
            entry.week_open = open_at_start;
        }
        return {*equity - *entry.week_anchor - entry.week_cash, entry != before};
    }
    const bool same_day = balance_read_in_day(entry, day);
    const std::optional<double> beyond = balance_beyond_realized(entry, reading, day);
    const double unread_fall = beyond && !same_day ? std::min(0.0, *beyond) : 0.0;
    if (!this_week) {
        entry.week_id = week_id;
        entry.week_cash = 0;
        entry.week_anchor = reading.balance + open_at_start - realized - unread_fall;
        entry.week_open = open_at_start;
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

std::optional<double> brokers_week_figure(const AccountReading& reading, UnixSeconds day) {
    if (!reading.realized || !reading.week_realized) return std::nullopt;
    // The broker's figure may still be the ended week's.
    if (in_weekend_close(day)) return std::nullopt;
    // On the week's first trade date the week holds that day alone: a figure
    // that differs is not this week's yet.
    if (weekday_of(day) == date::Sunday && moved(*reading.week_realized, *reading.realized)) return std::nullopt;
    return reading.week_realized;
}

std::optional<double> broker_week_result(const GroupStateful& entry, std::int64_t week_id, const AccountReading& reading,
                                         UnixSeconds day) {
    const std::optional<double> figure = brokers_week_figure(reading, day);
    if (!figure) return std::nullopt;
    const double open_at_anchor = entry.week_id == week_id ? entry.week_open : 0;
    return *figure + reading.equity - reading.balance - open_at_anchor;
}

}  // namespace vb
