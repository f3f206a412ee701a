#include "layers/firewall.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "pal/ninjatrader.hpp"
#include "pal/process.hpp"

namespace vb {
namespace {

std::vector<std::string> rule_command(std::string_view verb, std::string_view name) {
    return {"advfirewall", "firewall", std::string(verb), "rule", fmt::format("name={}", name)};
}

std::expected<int, std::string> run_netsh(const std::vector<std::string>& args, pal::ChildStreams streams) {
    auto code = pal::run_process(pal::system_tool("netsh"), args, streams);
    if (!code) return std::unexpected(code.error().message());
    return *code;
}

std::string exit_text(int code) { return fmt::format("netsh exited with {}", code); }

}  // namespace

std::expected<void, std::string> add_firewall_rule(std::string_view executable) {
    (void)delete_firewall_rule(ninjatrader_rule_name);
    std::vector<std::string> args = rule_command("add", ninjatrader_rule_name);
    args.insert(args.end(), {"dir=out", fmt::format("program={}", executable), "action=block", "enable=yes"});
    auto code = run_netsh(args, pal::ChildStreams::inherit);
    if (!code) return std::unexpected(code.error());
    if (*code != 0) return std::unexpected(exit_text(*code));
    return {};
}

std::expected<void, std::string> delete_firewall_rule(std::string_view name) {
    auto code = run_netsh(rule_command("delete", name), pal::ChildStreams::discard);
    if (!code) return std::unexpected(code.error());
    // A refused delete of a rule that is not there is the usual "no match":
    // only a rule that survived the delete is a failure.
    if (*code != 0 && firewall_rule_exists(name)) return std::unexpected(exit_text(*code));
    return {};
}

bool firewall_rule_exists(std::string_view name) {
    auto code = run_netsh(rule_command("show", name), pal::ChildStreams::discard);
    return code && *code == 0;
}

std::optional<std::string> find_ninjatrader_exe() {
    for (const auto& candidate : pal::ninjatrader_exe_candidates()) {
        std::error_code ec;
        const auto status = std::filesystem::status(candidate, ec);
        if (!ec && std::filesystem::exists(status)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vb
