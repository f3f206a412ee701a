#include "enforce/rule_checks.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vb {
namespace {

using Keys = std::vector<std::string>;

RuleConfig active_rules() {
    RuleConfig rules;
    rules.active = true;
    return rules;
}

TEST(RuleChecks, EachRuleBreachesInclusivelyAndZeroCountLimitsNever) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*set_rule)(RuleConfig&);
        void (*set_figures)(GroupFigures&);
        Keys expected;
    };
    const Case cases[] = {
        {"loss at the limit", [](RuleConfig& r) { r.loss_limit = 500; }, [](GroupFigures& f) { f.totals.day_pnl = -500; }, {"daily_loss"}},
        {"loss a cent short", [](RuleConfig& r) { r.loss_limit = 500; }, [](GroupFigures& f) { f.totals.day_pnl = -499.99; }, {}},
        {"loss limit of 0", [](RuleConfig& r) { r.loss_limit = 0; }, [](GroupFigures& f) { f.totals.day_pnl = -1000; }, {}},
        {"NaN result", [](RuleConfig& r) { r.loss_limit = 500; }, [](GroupFigures& f) { f.totals.day_pnl = nan; }, {}},
        {"profit target reached", [](RuleConfig& r) { r.profit_target = 300; }, [](GroupFigures& f) { f.totals.day_pnl = 300; }, {"profit_target"}},
        {"10th trade of 10", [](RuleConfig& r) { r.max_trades = 10; }, [](GroupFigures& f) { f.totals.trades = 10; }, {"max_trades"}},
        {"9th trade of 10", [](RuleConfig& r) { r.max_trades = 10; }, [](GroupFigures& f) { f.totals.trades = 9; }, {}},
        {"max trades 0", [](RuleConfig& r) { r.max_trades = 0; }, [](GroupFigures& f) { f.totals.trades = 50; }, {}},
        {"contracts", [](RuleConfig& r) { r.max_contracts = 3; }, [](GroupFigures& f) { f.totals.contracts = 3; }, {"max_contracts"}},
        {"one symbol", [](RuleConfig& r) { r.max_contracts_symbol = 2; }, [](GroupFigures& f) { f.totals.contracts_one_symbol = 2; }, {"max_contracts_symbol"}},
        {"open positions", [](RuleConfig& r) { r.max_open_positions = 1; }, [](GroupFigures& f) { f.totals.open_positions = 1; }, {"max_open_positions"}},
        {"weekly loss", [](RuleConfig& r) { r.weekly_loss_limit = 1000; }, [](GroupFigures& f) { f.week_pnl = -1000; }, {"weekly_loss"}},
        {"weekly target", [](RuleConfig& r) { r.weekly_profit_target = 800; }, [](GroupFigures& f) { f.week_pnl = 900; }, {"weekly_profit_target"}},
        {"loss streak", [](RuleConfig& r) { r.max_consecutive_losses = 3; }, [](GroupFigures& f) { f.loss_streak = 3; }, {"max_consecutive_losses"}},
        {"score at threshold", [](RuleConfig& r) { r.psi_below = 40; }, [](GroupFigures& f) { f.totals.lowest_discipline_score = 40; }, {"psi_below"}},
        {"score above threshold", [](RuleConfig& r) { r.psi_below = 40; }, [](GroupFigures& f) { f.totals.lowest_discipline_score = 41; }, {}},
        {"score threshold 0", [](RuleConfig& r) { r.psi_below = 0; }, [](GroupFigures& f) { f.totals.lowest_discipline_score = 0; }, {}},
        {"no rule set", [](RuleConfig&) {}, [](GroupFigures& f) { f.totals.day_pnl = -1e9; f.totals.trades = 1000; }, {}},
    };
    for (const auto& c : cases) {
        RuleConfig rules = active_rules();
        c.set_rule(rules);
        GroupFigures figures;
        c.set_figures(figures);
        EXPECT_EQ(breached_rule_keys(rules, figures), c.expected) << c.name;
    }
}

TEST(RuleChecks, SeveralBreachesComeInTheFixedOrder) {
    RuleConfig rules = active_rules();
    rules.psi_below = 50;
    rules.max_trades = 5;
    rules.loss_limit = 100;
    rules.weekly_loss_limit = 200;
    GroupFigures figures;
    figures.totals.day_pnl = -150;
    figures.totals.trades = 7;
    figures.totals.lowest_discipline_score = 20;
    figures.week_pnl = -250;
    EXPECT_EQ(breached_rule_keys(rules, figures), (Keys{"daily_loss", "max_trades", "weekly_loss", "psi_below"}));
}

TEST(RuleChecks, OnlyTheTwoWeeklyKeysAreWeekly) {
    EXPECT_TRUE(is_weekly_breach_key("weekly_loss"));
    EXPECT_TRUE(is_weekly_breach_key("weekly_profit_target"));
    EXPECT_FALSE(is_weekly_breach_key("daily_loss"));
    EXPECT_FALSE(is_weekly_breach_key("max_consecutive_losses"));
}

TEST(RuleChecks, BreachDetailPrintsShortestMoneyAndWholeScore) {
    GroupFigures figures;
    figures.totals.day_pnl = -512.5;
    figures.totals.trades = 7;
    figures.totals.contracts = 3;
    figures.totals.contracts_one_symbol = 2;
    figures.totals.open_positions = 1;
    figures.totals.lowest_discipline_score = 58;
    figures.week_pnl = -640;
    figures.loss_streak = 2;
    EXPECT_EQ(breach_detail("tradovate", figures),
              "group=tradovate, pnl=-512.5, trades=7, contracts=3, symbol=2, positions=1, weekly=-640, streak=2, psi=58");
}

TEST(RuleChecks, MoneyIsShortestFixedText) {
    const std::pair<double, const char*> cases[] = {
        {-500, "-500"}, {0, "0"}, {-512.5, "-512.5"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
        {1234.5678, "1234.5678"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_money(value), text) << value;
}

}  // namespace
}  // namespace vb
