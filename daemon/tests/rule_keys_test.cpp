#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/rule_keys.hpp"

namespace vb {
namespace {

TEST(RuleKeys, NormalizeGroupFoldsOnlyKnownFamilies) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Tradovate-Demo \t", "tradovate"},
        {"TRADOVATE-LIVE", "tradovate"},
        {"NinjaTrader", "ninjatrader"},
        {"ninjatrader-demo", "ninjatrader"},
        {"tradovate_demo", "tradovate_demo"},
        {"Tradovate Demo", "tradovate demo"},
        {"\xC2\xA0\xE3\x80\x80Rithmic\xE2\x80\xA8", "rithmic"},  // no-break, ideographic, line separator
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_group(in), out) << in;
}

TEST(RuleKeys, SameGroup) {
    EXPECT_TRUE(same_group("tradovate-demo", "Tradovate"));
    EXPECT_TRUE(same_group("", "  "));
    EXPECT_FALSE(same_group("tradovate", "ninjatrader"));
    EXPECT_FALSE(same_group("tradovate-demo", "ninjatrader-demo"));
}

TEST(RuleKeys, RuleKeyForReason) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Weekly Profit Target reached", "weekly_profit_target"},
        {"Max contracts per symbol exceeded", "max_contracts_symbol"},
        {"max contracts hit", "max_contracts"},
        {"Daily Loss Limit", "daily_loss"},
        {"daily_loss", "daily_loss"},
        {"3 consecutive losses", "max_consecutive_losses"},
        {"PSI below 40", "psi_below"},
        {"collapsing", "psi_below"},
        {"Cooldown after loss", "cooldown"},
        {"outside the schedule", "schedule"},
        {"Profit target", "profit_target"},
        {"max open positions", "max_open_positions"},
        {"Max Trades", "max_trades"},
        {"weekly loss", "weekly_loss"},
        {"time_window", std::nullopt},
        {"Desktop local lock", std::nullopt},
        {"  \t ", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBC\xB0\xEF\xBC\xB3\xEF\xBC\xA9", std::nullopt},  // full-width PSI
    };
    for (const auto& [reason, key] : cases) EXPECT_EQ(rule_key_for_reason(reason), key) << reason;
}

TEST(RuleKeys, SortedKeys) {
    EXPECT_TRUE(sorted_keys(std::map<std::string, int>{}).empty());
    const std::multimap<std::string, int> keys{{"b", 1}, {"a", 2}, {"ab", 3}, {"B", 4}, {"a", 5}};
    EXPECT_EQ(sorted_keys(keys), (std::vector<std::string>{"B", "a", "ab", "b"}));
}

}  // namespace
}  // namespace vb
