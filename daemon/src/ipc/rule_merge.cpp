#include "ipc/rule_merge.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vb {
namespace {

constexpr std::uint32_t minutes_per_day = 1440;

bool limit_set(const std::optional<double>& v) { return v && *v > 0; }  // NaN is not > 0
bool limit_set(const std::optional<std::uint32_t>& v) { return v && *v != 0; }

// A limit where a smaller value is stricter: the current one stays when the
// request drops it, disables it or raises it.
template <class T>
std::optional<T> keep_lowest(const std::optional<T>& current, const std::optional<T>& requested) {
    if (limit_set(current) && (!limit_set(requested) || *requested > *current)) return current;
    return requested;
}

// A threshold where a larger value is stricter.
template <class T>
std::optional<T> keep_highest(const std::optional<T>& current, const std::optional<T>& requested) {
    if (limit_set(current) && (!limit_set(requested) || *requested < *current)) return current;
    return requested;
}

bool covers(const std::set<std::uint32_t>& requested, const std::set<std::uint32_t>& current) {
    return std::includes(requested.begin(), requested.end(), current.begin(), current.end());
}

}  // namespace

std::set<std::uint32_t> window_minutes(const std::vector<TimeWindow>& windows) {
    std::set<std::uint32_t> minutes;
    for (const TimeWindow& w : windows) {
        for (std::uint32_t day = 0; day < 7; ++day) {
            if (((w.days >> day) & 1u) == 0) continue;
            const std::uint32_t base = day * minutes_per_day;
            if (w.start_min < w.end_min) {
                for (std::uint32_t m = w.start_min; m < w.end_min; ++m) minutes.insert(base + m);
                continue;
            }
            for (std::uint32_t m = w.start_min; m < minutes_per_day; ++m) minutes.insert(base + m);
            const std::uint32_t next_base = ((day + 1) % 7) * minutes_per_day;
            for (std::uint32_t m = 0; m < w.end_min; ++m) minutes.insert(next_base + m);
        }
    }
    return minutes;
}

RuleConfig merge_stricter_rules(const RuleConfig& current, RuleConfig requested) {
    RuleConfig merged = std::move(requested);
    merged.active = current.active || merged.active;
    merged.loss_limit = keep_lowest(current.loss_limit, merged.loss_limit);
    merged.profit_target = keep_lowest(current.profit_target, merged.profit_target);
    merged.weekly_loss_limit = keep_lowest(current.weekly_loss_limit, merged.weekly_loss_limit);
    merged.weekly_profit_target = keep_lowest(current.weekly_profit_target, merged.weekly_profit_target);
    merged.max_trades = keep_lowest(current.max_trades, merged.max_trades);
    merged.max_contracts = keep_lowest(current.max_contracts, merged.max_contracts);
    merged.max_contracts_symbol = keep_lowest(current.max_contracts_symbol, merged.max_contracts_symbol);
    merged.max_open_positions = keep_lowest(current.max_open_positions, merged.max_open_positions);
    merged.max_consecutive_losses = keep_lowest(current.max_consecutive_losses, merged.max_consecutive_losses);
    merged.psi_below = keep_highest(current.psi_below, merged.psi_below);
    merged.cooldown_minutes = keep_highest(current.cooldown_minutes, merged.cooldown_minutes);
    const auto current_minutes = window_minutes(current.time_windows);
    if (!current_minutes.empty() && !covers(window_minutes(merged.time_windows), current_minutes)) {
        merged.time_windows = current.time_windows;
    }
    return merged;
}

}  // namespace vb
