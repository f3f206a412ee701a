#include "rules/rule_merge.hpp"

#include <optional>

#include "rules/time_windows.hpp"

namespace vb {
namespace {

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

}  // namespace

RuleConfig merge_stricter_rules(const RuleConfig& current, RuleConfig requested, bool lock_held) {
    RuleConfig merged = std::move(requested);
    merged.active = current.active || merged.active;
    if (lock_held && current.breach_action == BreachAction::close_then_block) merged.breach_action = current.breach_action;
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
    // Windows are compared by what enforcement blocks, never by how they are
    // cut. No windows in force, or the same ones again, free nothing: the
    // week's minutes are only worked out when the windows change.
    if (current.time_windows.empty() || current.time_windows == merged.time_windows) return merged;
    const WeekMinutes freed = blocked_week_minutes(current.time_windows) & ~blocked_week_minutes(merged.time_windows);
    if (freed.any()) merged.time_windows = current.time_windows;
    return merged;
}

PipeRulesTaken take_pipe_rules(const RuleConfig& current, const std::optional<std::string>& current_owner,
                               const RuleConfig& requested, const std::optional<std::string>& user, bool lock_held) {
    std::optional<std::string> owner = current_owner ? current_owner : user;
    RuleConfig merged = merge_stricter_rules(current, requested, lock_held);
    RuleConfig push = owner == user ? merged : requested;
    return {std::move(merged), std::move(owner), std::move(push)};
}

CloudRulesTaken take_cloud_rules(const RuleConfig& current, const std::optional<std::string>& current_owner,
                                 const RuleConfig& cloud, const std::string& user, bool lock_held) {
    const bool own = current_owner == user;
    if (own && !lock_held) return {cloud, current_owner, std::nullopt};
    RuleConfig merged = merge_stricter_rules(current, cloud, lock_held);
    std::optional<RuleConfig> pending;
    if (own && merged != cloud) pending = cloud;
    return {std::move(merged), current_owner ? current_owner : user, std::move(pending)};
}

}  // namespace vb
