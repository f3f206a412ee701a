#include "state/rule_keys.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace vb {
namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character starting at `i`; returns it and its length in bytes.
// Malformed bytes count as one non-space character.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) return {0xFFFD, 1};
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {c, len};
}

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

std::string_view trim_unicode(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = decode_at(text, i);
        if (!is_unicode_space(c)) {
            if (first == text.size()) first = i;
            end = i + len;
        }
        i += len;
    }
    return first < end ? text.substr(first, end - first) : std::string_view{};
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string normalize_group(std::string_view group) {
    std::string folded = lower_ascii(trim_unicode(group));
    if (folded == "tradovate" || folded == "tradovate-demo" || folded == "tradovate-live") return "tradovate";
    if (folded == "ninjatrader" || folded == "ninjatrader-demo" || folded == "ninjatrader-live") return "ninjatrader";
    return folded;
}

bool same_group(std::string_view a, std::string_view b) { return normalize_group(a) == normalize_group(b); }

std::optional<std::string> rule_key_for_reason(std::string_view reason) {
    const std::string lowered = lower_ascii(trim_unicode(reason));
    if (lowered.empty()) return std::nullopt;
    for (const auto& rule : reason_rules) {
        if (lowered.find(rule.needle) != std::string::npos) return std::string(rule.key);
    }
    return std::nullopt;
}

}  // namespace vb
