#pragma once
// A rule set that arrives over the pipe may tighten the rules in force but
// never loosen them: limits only get stricter, the rules stay on, and no
// blocked minute of the week is freed.

#include <cstdint>
#include <set>
#include <vector>

#include "state/rule_config.hpp"

namespace vb {

// The minutes of the week (0 = Monday 00:00) that the windows block. Not
// clamped: a window past the end of its day yields numbers beyond it.
std::set<std::uint32_t> window_minutes(const std::vector<TimeWindow>& windows);

RuleConfig merge_stricter_rules(const RuleConfig& current, RuleConfig requested);

}  // namespace vb
