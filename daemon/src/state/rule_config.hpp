#pragma once
// The rule set: what the cloud holds by version, the front end edits and the
// service enforces.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "state/envelope.hpp"

namespace vb {

enum class BreachAction { wait_until_flat, close_then_block };

// One blocked period of the week in US Eastern minutes. `days`: bit 0 Monday
// to bit 6 Sunday. A window whose end is not after its start runs past
// midnight into the next day.
struct TimeWindow {
    std::uint8_t days = 0;
    std::uint16_t start_min = 0;
    std::uint16_t end_min = 0;

    bool operator==(const TimeWindow&) const = default;
};

struct RuleConfig {
    bool active = false;
    BreachAction breach_action = BreachAction::wait_until_flat;
    std::optional<double> loss_limit;
    std::optional<double> profit_target;
    std::optional<std::uint32_t> max_trades;
    std::optional<std::uint32_t> max_contracts;
    std::optional<std::uint32_t> max_contracts_symbol;
    std::optional<std::uint32_t> max_open_positions;
    std::optional<double> weekly_loss_limit;
    std::optional<double> weekly_profit_target;
    std::optional<std::uint32_t> max_consecutive_losses;
    std::optional<double> psi_below;
    std::optional<std::uint32_t> cooldown_minutes;
    std::vector<TimeWindow> time_windows;

    bool operator==(const RuleConfig&) const = default;
};

// The cloud's versioned rule document (GET "/device-rules").
struct RulesData {
    std::optional<RuleConfig> rules;
    std::int64_t version = 0;
};

// The body of a 409 answer to a rule-set push.
struct StaleRules {
    std::int64_t version = 0;
    std::optional<RuleConfig> rules;
};

json::Result<RuleConfig> parse_rule_config(std::string_view text);
json::Result<RuleConfig> read_rule_config_value(const json::Value& value);
json::Result<TimeWindow> read_time_window_value(const json::Value& value);
json::Result<RulesData> read_rules_answer(std::string_view body);
json::Result<StaleRules> read_stale_rules(std::string_view body);

// Compact text, members in declaration order.
std::string serialize_rule_config(const RuleConfig& rules);
// A value tree; written out, its members come in ascending key order.
json::Value rule_config_to_json_value(const RuleConfig& rules);

}  // namespace vb

template <>
struct json::EnumNames<vb::BreachAction> {
    static constexpr std::array<std::string_view, 2> names{"wait_until_flat", "close_then_block"};
};

template <>
struct json::Record<vb::TimeWindow> {
    static constexpr std::string_view name = "TimeWindow";
    static constexpr auto members = std::tuple{
        json::required("days", &vb::TimeWindow::days),
        json::required("start_min", &vb::TimeWindow::start_min),
        json::required("end_min", &vb::TimeWindow::end_min),
    };
};

// In the positional form `active`, `loss_limit` and `max_trades` must be
// present; every other member may be cut off.
template <>
struct json::Record<vb::RuleConfig> {
    using R = vb::RuleConfig;
    static constexpr std::string_view name = "RuleConfig";
    static constexpr auto members = std::tuple{
        json::required("active", &R::active),
        json::defaulted("breach_action", &R::breach_action),
        json::optional("loss_limit", &R::loss_limit),
        json::defaulted("profit_target", &R::profit_target),
        json::optional("max_trades", &R::max_trades),
        json::defaulted("max_contracts", &R::max_contracts),
        json::defaulted("max_contracts_symbol", &R::max_contracts_symbol),
        json::defaulted("max_open_positions", &R::max_open_positions),
        json::defaulted("weekly_loss_limit", &R::weekly_loss_limit),
        json::defaulted("weekly_profit_target", &R::weekly_profit_target),
        json::defaulted("max_consecutive_losses", &R::max_consecutive_losses),
        json::defaulted("psi_below", &R::psi_below),
        json::defaulted("cooldown_minutes", &R::cooldown_minutes),
        json::defaulted("time_windows", &R::time_windows),
    };
};

template <>
struct json::Record<vb::RulesData> {
    static constexpr std::string_view name = "RulesData";
    static constexpr auto members = std::tuple{
        json::defaulted("rules", &vb::RulesData::rules),
        json::defaulted("version", &vb::RulesData::version),
    };
};

template <>
struct json::Record<vb::StaleRules> {
    static constexpr std::string_view name = "StaleRules";
    static constexpr auto members = std::tuple{
        json::defaulted("version", &vb::StaleRules::version),
        json::defaulted("rules", &vb::StaleRules::rules),
    };
};
