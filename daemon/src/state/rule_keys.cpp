#include "state/rule_keys.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "text/unicode.hpp"

namespace vb {
namespace {

struct ReasonRule {
    std::string_view needle;
    std::string_view key;
};

// Order matters: overlapping words resolve to the first row that matches.
constexpr std::array<ReasonRule, 21> reason_rules{{
    {"max contracts per symbol", "max_contracts_symbol"},
    {"max_contracts_symbol", "max_contracts_symbol"},
    {"weekly profit", "weekly_profit_target"},
    {"weekly_profit_target", "weekly_profit_target"},
    {"weekly loss", "weekly_loss"},
    {"weekly_loss", "weekly_loss"},
    {"daily loss", "daily_loss"},
    {"daily_loss", "daily_loss"},
    {"profit target", "profit_target"},
    {"profit_target", "profit_target"},
    {"max open positions", "max_open_positions"},
    {"max_open_positions", "max_open_positions"},
    {"max contracts", "max_contracts"},
    {"max_contracts", "max_contracts"},
    {"max trades", "max_trades"},
    {"max_trades", "max_trades"},
    {"consecutive", "max_consecutive_losses"},
    {"max_consecutive_losses", "max_consecutive_losses"},
    {"psi", "psi_below"},
    {"cooldown", "cooldown"},
    {"schedule", "schedule"},
}};

}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string normalize_group(std::string_view group) {
    std::string folded = lower_ascii(text::trim_unicode(group));
    if (folded == "tradovate" || folded == "tradovate-demo" || folded == "tradovate-live") return "tradovate";
    if (folded == "ninjatrader" || folded == "ninjatrader-demo" || folded == "ninjatrader-live") return "ninjatrader";
    return folded;
}

bool same_group(std::string_view a, std::string_view b) { return normalize_group(a) == normalize_group(b); }

std::optional<std::string> rule_key_for_reason(std::string_view reason) {
    const std::string lowered = lower_ascii(text::trim_unicode(reason));
    if (lowered.empty()) return std::nullopt;
    for (const auto& rule : reason_rules) {
        if (lowered.find(rule.needle) != std::string::npos) return std::string(rule.key);
    }
    return std::nullopt;
}

}  // namespace vb
