#pragma once
// The outbound firewall rule that blocks the NinjaTrader desktop program:
// adding, deleting and probing it through `netsh`, and finding the program.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

inline constexpr std::string_view ninjatrader_rule_name = "Velbrook-NinjaTrader";
// A rule of an earlier layer family; the service only ever deletes it.
inline constexpr std::string_view tradovate_rule_name = "Velbrook-Tradovate";

// Replaces any rule named "Velbrook-NinjaTrader" with one blocking `executable`.
// Errors: the start failure, or "netsh exited with {}".
std::expected<void, std::string> add_firewall_rule(std::string_view executable);

// Deleting a rule that does not exist succeeds. When `netsh` refuses the
// delete, the rule is probed: if it is still there, "netsh exited with {}".
std::expected<void, std::string> delete_firewall_rule(std::string_view name);

// Whether `netsh` shows the rule (ran and exited with 0).
bool firewall_rule_exists(std::string_view name);

// The first candidate location whose file-system entry can be read.
std::optional<std::string> find_ninjatrader_exe();

}  // namespace vb
