/*
 * Turns one group's figures into the list of rule keys they breach, and into the text that
 * describes the breach. Limits are optional, and one that is absent or zero switches its check
 * off.
 */
#include "enforce/rule_checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace vb {
namespace {

// A float limit is breached when present, above 0 and reached; NaN never is.
bool loss_reached(const std::optional<double>& limit, double result) { return limit && *limit > 0 && result <= -*limit; }
// Reaching the target is enough: 500 breaches at 500.00 but not at 499.99. A NaN result compares
// false and does not breach.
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
    // The order here is the order of the returned keys, and all checks run, so several can breach
    // together: with a loss limit of 500 and a weekly one of 1000, a day of -600 in a week of
    // -1000 gives daily_loss and weekly_loss. The psi_below check also breaches on equality.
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

// These texts must stay equal to the keys in the table above.
bool is_weekly_breach_key(std::string_view key) { return key == "weekly_loss" || key == "weekly_profit_target"; }

std::string format_money(double value) {
    // In fixed form the largest double has 309 digits before the point and the smallest needs 324
    // places after it, so 400 characters leave room to spare.
    std::array<char, 400> text{};
    // With no precision given, 120.50 becomes "120.5" and 500.0 becomes "500".
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{}) return fmt::format("{}", value);
    return std::string(text.data(), end);
}

std::string breach_detail(std::string_view group, const GroupFigures& figures) {
    const GroupTotals& t = figures.totals;
    // The score is rounded in the text only: 39.6 breaches a psi_below of 39.8 yet shows as
    // psi=40.
    return fmt::format("group={}, pnl={}, trades={}, contracts={}, symbol={}, positions={}, weekly={}, streak={}, psi={:.0f}",
                       group, format_money(t.day_pnl), t.trades, t.contracts, t.contracts_one_symbol, t.open_positions,
                       format_money(figures.week_pnl), figures.loss_streak, t.lowest_discipline_score);
}

}  // namespace vb
