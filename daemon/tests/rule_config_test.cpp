#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "state/rule_config.hpp"

namespace vb {
namespace {

constexpr const char* only_active_compact =
    R"({"active":true,"breach_action":"wait_until_flat","loss_limit":null,"profit_target":null,"max_trades":null,)"
    R"("max_contracts":null,"max_contracts_symbol":null,"max_open_positions":null,"weekly_loss_limit":null,)"
    R"("weekly_profit_target":null,"max_consecutive_losses":null,"psi_below":null,"cooldown_minutes":null,"time_windows":[]})";

TEST(RuleConfig, OnlyActiveReadsAsAnOpenRuleSet) {
    auto rules = parse_rule_config(R"({"active":true})");
    ASSERT_TRUE(rules) << rules.error().text();
    EXPECT_EQ(serialize_rule_config(*rules), only_active_compact);
}

TEST(RuleConfig, CompactIndentedAndValueFormsByteForByte) {
    auto rules = parse_rule_config(
        R"({"time_windows":[{"end_min":570,"start_min":1020,"days":96}],"loss_limit":500,"active":true,)"
        R"("breach_action":"close_then_block","max_trades":4294967295,"psi_below":-0.5,"cooldown_minutes":15})");
    ASSERT_TRUE(rules) << rules.error().text();
    EXPECT_EQ(serialize_rule_config(*rules),
              R"({"active":true,"breach_action":"close_then_block","loss_limit":500.0,"profit_target":null,)"
              R"("max_trades":4294967295,"max_contracts":null,"max_contracts_symbol":null,"max_open_positions":null,)"
              R"("weekly_loss_limit":null,"weekly_profit_target":null,"max_consecutive_losses":null,"psi_below":-0.5,)"
              R"("cooldown_minutes":15,"time_windows":[{"days":96,"start_min":1020,"end_min":570}]})");
    EXPECT_EQ(json::to_text(*rules, json::Layout::indented),
              "{\n  \"active\": true,\n  \"breach_action\": \"close_then_block\",\n  \"loss_limit\": 500.0,\n"
              "  \"profit_target\": null,\n  \"max_trades\": 4294967295,\n  \"max_contracts\": null,\n"
              "  \"max_contracts_symbol\": null,\n  \"max_open_positions\": null,\n  \"weekly_loss_limit\": null,\n"
              "  \"weekly_profit_target\": null,\n  \"max_consecutive_losses\": null,\n  \"psi_below\": -0.5,\n"
              "  \"cooldown_minutes\": 15,\n  \"time_windows\": [\n    {\n      \"days\": 96,\n"
              "      \"start_min\": 1020,\n      \"end_min\": 570\n    }\n  ]\n}");
    json::Value push{json::Object{}};
    push.set("rules", rule_config_to_json_value(*rules));
    push.set("base_version", 3);
    EXPECT_EQ(json::write(push, json::Layout::compact, json::KeyOrder::ascending),
              R"({"base_version":3,"rules":{"active":true,"breach_action":"close_then_block","cooldown_minutes":15,)"
              R"("loss_limit":500.0,"max_consecutive_losses":null,"max_contracts":null,"max_contracts_symbol":null,)"
              R"("max_open_positions":null,"max_trades":4294967295,"profit_target":null,"psi_below":-0.5,)"
              R"("time_windows":[{"days":96,"end_min":570,"start_min":1020}],"weekly_loss_limit":null,)"
              R"("weekly_profit_target":null}})");
}

TEST(RuleConfig, NonFiniteFloatsAreWrittenAsNull) {
    RuleConfig rules;
    rules.loss_limit = std::nan("");
    rules.profit_target = INFINITY;
    const std::string text = serialize_rule_config(rules);
    EXPECT_NE(text.find(R"("loss_limit":null,"profit_target":null)"), std::string::npos) << text;
}

struct ReadCase {
    std::string text;
    std::string error;  // empty: reads
};

TEST(RuleConfig, ReaderTable) {
    const std::vector<ReadCase> cases = {
        {"{}", "missing field `active` at line 1 column 2"},
        {R"({"Active":true})", "missing field `active` at line 1 column 15"},
        {R"({"active":true,"active":true})", "duplicate field `active` at line 1 column 23"},
        {R"({"active":true,"x":1,"x":2})", ""},
        {R"({"active":true,"max_trades":5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 31"},
        {R"({"active":true,"max_trades":1e1})", "invalid type: floating point `10.0`, expected u32 at line 1 column 31"},
        {R"({"active":true,"max_trades":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 30"},
        {R"({"active":true,"max_trades":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
        {R"({"active":true,"max_trades":null})", ""},
        {R"({"active":true,"breach_action":"Wait_Until_Flat"})",
         "unknown variant `Wait_Until_Flat`, expected `wait_until_flat` or `close_then_block` at line 1 column 48"},
        {R"({"active":true,"breach_action":null})", "invalid type: null, expected a string at line 1 column 35"},
        {R"({"active":true,"time_windows":null})", "invalid type: null, expected a sequence at line 1 column 34"},
        {R"({"active":true,"time_windows":[]})", ""},
        {R"({"active":true,"time_windows":[{"days":300,"start_min":0,"end_min":1}]})",
         "invalid value: integer `300`, expected u8 at line 1 column 42"},
        {R"({"active":true,"time_windows":[{"start_min":0,"end_min":1440}]})",
         "missing field `days` at line 1 column 61"},
        {R"({"active":true,"time_windows":[{"days":1,"start_min":2000,"end_min":1440}]})", ""},
        {R"({"active":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 15"},
        {"[]", "invalid length 0, expected struct RuleConfig with 14 elements at line 1 column 2"},
        {"[true]", "invalid length 2, expected struct RuleConfig with 14 elements at line 1 column 6"},
        {R"([true,"close_then_block",500,null])",
         "invalid length 4, expected struct RuleConfig with 14 elements at line 1 column 34"},
        {R"([true,"close_then_block",500,null,10])", ""},
        {"7", "invalid type: integer `7`, expected struct RuleConfig at line 1 column 1"},
        {R"({"active":true} x)", "trailing characters at line 1 column 17"},
    };
    for (const auto& c : cases) {
        auto rules = parse_rule_config(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(rules) << c.text << ": " << rules.error().text();
        } else {
            ASSERT_FALSE(rules) << c.text;
            EXPECT_EQ(rules.error().text(), c.error);
        }
    }
}

TEST(RuleConfig, IntegerLimitReadsAsFloatAndMembersComeBackInOrder) {
    auto rules = parse_rule_config(R"({"loss_limit":-500,"time_windows":[],"active":false,"max_trades":3})");
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->loss_limit, -500.0);
    EXPECT_EQ(serialize_rule_config(*rules).substr(0, 70),
              R"({"active":false,"breach_action":"wait_until_flat","loss_limit":-500.0,)");
    auto positional = parse_rule_config(R"([true,"close_then_block",500,null,10])");
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->breach_action, BreachAction::close_then_block);
    EXPECT_EQ(positional->max_trades, 10u);
    EXPECT_TRUE(positional->time_windows.empty());
}

TEST(RuleConfig, ValueReaderAddsNoPosition) {
    auto value = json::parse(R"({"active":true,"max_trades":1.5})");
    ASSERT_TRUE(value);
    auto rules = read_rule_config_value(*value);
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.error().text(), "invalid type: floating point `1.5`, expected u32");
    auto window = read_time_window_value(json::Value{json::Array{json::Value{1}, json::Value{2}}});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().text(), "invalid length 2, expected struct TimeWindow with 3 elements");
}

TEST(RuleConfig, CloudDocuments) {
    auto empty = read_rules_answer(R"({"data":{},"extra":1})");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->rules);
    EXPECT_EQ(empty->version, 0);

    auto full = read_rules_answer(R"({"data":{"rules":{"active":true},"version":9,"updated_at":"x"}})");
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->rules->active);
    EXPECT_EQ(full->version, 9);

    const std::vector<std::pair<std::string, std::string>> failures = {
        {R"({"data":{"rules":{}}})", "missing field `active` at line 1 column 19"},
        {R"({"data":null})", "invalid type: null, expected struct RulesData at line 1 column 12"},
        {R"({"other":1})", "missing field `data` at line 1 column 11"},
        {R"({"data":{},"data":{}})", "duplicate field `data` at line 1 column 17"},
        {"[]", "invalid length 0, expected struct Envelope with 1 element at line 1 column 2"},
    };
    for (const auto& [body, error] : failures) {
        auto r = read_rules_answer(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().text(), error);
    }

    auto stale = read_stale_rules(R"({"version":12,"rules":null})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->version, 12);
    EXPECT_FALSE(stale->rules);
}

}  // namespace
}  // namespace vb
