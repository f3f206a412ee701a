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
    const bool same_day = balance_read_in_day(entry, day);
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

}  // namespace vb
