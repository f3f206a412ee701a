#include "enforce/rule_checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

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

WeekResult update_week_result(GroupStateful& entry, std::int64_t week_id, const AccountReading& reading, UnixSeconds day) {
    const bool this_week = entry.week_id == week_id && entry.week_anchor;
    if (!reading.realized) return {this_week ? reading.equity - *entry.week_anchor - entry.week_cash : 0, false};
    const GroupStateful before = entry;
    const double realized = *reading.realized;
    const bool same_day = entry.last_realized && entry.last_day == day;
    // What the balance moved since the last reading beyond the day's realized result.
    std::optional<double> beyond;
    if (entry.last_balance) {
        beyond = reading.balance - *entry.last_balance - (same_day ? realized - *entry.last_realized : realized);
    }
    const double unread_fall = beyond && !same_day ? std::min(0.0, *beyond) : 0.0;
    if (!this_week) {
        entry.week_id = week_id;
        entry.week_cash = 0;
        entry.week_anchor = reading.equity - realized - unread_fall;
    } else if (!beyond) {
        // Kept by a release that stored no balance: a rise of the week so far
        // may be cash and does not count; a fall does.
        entry.week_cash = std::max(0.0, reading.equity - *entry.week_anchor);
    } else {
        entry.week_cash += *beyond - unread_fall;
    }
    entry.last_balance = reading.balance;
    return {reading.equity - *entry.week_anchor - entry.week_cash, entry != before};
}

namespace {

constexpr double result_margin = 0.01;

// The trade that closed at this reading: its result is the move since the
// last close.
void count_close(GroupStateful& entry, double realized, std::uint32_t fills) {
    if (realized < *entry.realized_at_close - result_margin) {
        ++entry.loss_streak;
    } else if (realized > *entry.realized_at_close + result_margin) {
        entry.loss_streak = 0;
    }
    entry.realized_at_close = realized;
    entry.fills_at_close = fills;
}

// A cash result read before its round trip: no position open, fills listed
// since the last close (a fee after a close comes with none), and no trade
// already waiting for its round trip.
bool closed_by_cash(const GroupStateful& entry, double realized, const AccountReading& reading) {
    const bool fills_since_close = !entry.fills_at_close || reading.fills > *entry.fills_at_close;
    return reading.flat && entry.closes_ahead == 0 && fills_since_close &&
           std::fabs(realized - *entry.realized_at_close) > result_margin;
}

}  // namespace

bool update_loss_streak(GroupStateful& entry, const AccountReading& reading, UnixSeconds day) {
    const GroupStateful before = entry;
    const double realized = *reading.realized;
    const bool same_day = entry.last_realized && entry.last_day == day;
    if (!same_day || !entry.realized_at_close || !entry.last_round_trips) {
        entry.realized_at_close = realized;
        entry.fills_at_close.reset();
        entry.closes_ahead = 0;
    } else if (reading.round_trips > *entry.last_round_trips) {
        const std::uint32_t closed = reading.round_trips - *entry.last_round_trips;
        const std::uint32_t counted_already = std::min(closed, entry.closes_ahead);
        entry.closes_ahead -= counted_already;
        if (closed > counted_already) {
            count_close(entry, realized, reading.fills);
        } else {
            entry.realized_at_close = realized;
            entry.fills_at_close = reading.fills;
        }
    } else if (closed_by_cash(entry, realized, reading)) {
        count_close(entry, realized, reading.fills);
        ++entry.closes_ahead;
    }
    entry.last_realized = realized;
    entry.last_day = day;
    entry.last_round_trips = reading.round_trips;
    return entry != before;
}

AccountsResult update_account_figures(StatefulState& state, const std::vector<AccountReading>& accounts,
                                      std::int64_t week_id, UnixSeconds day) {
    AccountsResult result;
    for (const AccountReading& account : accounts) {
        GroupStateful& entry = stateful_entry(state, account.account);
        const WeekResult week = update_week_result(entry, week_id, account, day);
        const std::uint32_t streak = entry.loss_streak;
        const bool streak_changed = account.realized && update_loss_streak(entry, account, day);
        result.new_loss = result.new_loss || entry.loss_streak > streak;
        result.week_pnl += week.week_pnl;
        result.loss_streak = std::max(result.loss_streak, entry.loss_streak);
        result.changed = result.changed || week.changed || streak_changed;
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
