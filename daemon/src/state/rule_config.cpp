#include "state/rule_config.hpp"

namespace vb {

json::Result<RuleConfig> parse_rule_config(std::string_view text) { return json::from_text<RuleConfig>(text); }

json::Result<RuleConfig> read_rule_config_value(const json::Value& value) { return json::from_value<RuleConfig>(value); }

json::Result<TimeWindow> read_time_window_value(const json::Value& value) { return json::from_value<TimeWindow>(value); }

json::Result<RulesData> read_rules_answer(std::string_view body) {
    return read_wrapped<Envelope<RulesData>>(body);
}

json::Result<StaleRules> read_stale_rules(std::string_view body) { return json::from_text<StaleRules>(body); }

std::string serialize_rule_config(const RuleConfig& rules) { return json::to_text(rules, json::Layout::compact); }

json::Value rule_config_to_json_value(const RuleConfig& rules) { return json::to_value(rules); }

}  // namespace vb
