#pragma once
// A rule set that arrives over the pipe may tighten the rules in force but
// never loosen them: limits only get stricter, the rules stay on, and no
// minute of the week that enforcement blocks is freed. Linear in the number
// of windows.

#include "state/rule_config.hpp"

namespace vb {

RuleConfig merge_stricter_rules(const RuleConfig& current, RuleConfig requested);

}  // namespace vb
