#pragma once
// The ten rule checks of the single rule set: which rules a group's figures
// break, and the detail text of a breach. Pure: no lock, no file, no clock.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/group_ledger.hpp"
#include "state/rule_config.hpp"

namespace vb {

// What the checks read of one broker group.
struct GroupFigures {
    GroupTotals totals;
    double week_pnl = 0;
    std::uint32_t loss_streak = 0;
};

// The keys of every breached rule, in the fixed check order.
std::vector<std::string> breached_rule_keys(const RuleConfig& rules, const GroupFigures& figures);

// "weekly_loss" and "weekly_profit_target" release at the weekly boundary.
bool is_weekly_breach_key(std::string_view key);

// The shortest decimal text that reads back as `value`, without an exponent
// and without a fraction for whole numbers.
std::string format_money(double value);

// "group=..., pnl=..., trades=..., ..., psi=..." of a breach.
std::string breach_detail(std::string_view group, const GroupFigures& figures);

}  // namespace vb
