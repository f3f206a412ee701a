/*
 * Checks the process runner and the firewall rule functions built on `netsh`, against recorded
 * commands in a LayerEnv. Adding a rule deletes the one of that name first, so a repeated add
 * leaves one rule with the latest path. A delete is judged by whether the rule is still there, and
 * the last test covers the search for the installed program.
 */
#include "layers/firewall.hpp"

#include <gtest/gtest.h>

#include "layer_env.hpp"
#include "pal/process.hpp"

namespace vb {
namespace {

using test::LayerEnv;
using test::RecordedRun;
using Args = std::vector<std::string>;

Args rule_args(std::string_view verb, std::string_view name) {
    return {"advfirewall", "firewall", std::string(verb), "rule", "name=" + std::string(name)};
}

TEST(ChildProcess, PassesArgumentsAsGivenAndReportsTheExitCode) {
    LayerEnv env("child-process");
    EXPECT_EQ(pal::run_process("sh", {"-c", "exit 7"}, pal::ChildStreams::discard), 7);
    // The "sh" after the script becomes $0, so "a b" arrives as $1 in one piece; split at the
    // space, $1 would be just "a".
    EXPECT_EQ(pal::run_process("sh", {"-c", "test \"$1\" = 'a b'", "sh", "a b"}, pal::ChildStreams::discard), 0);
    // A child ended by a signal reports 128 plus the signal's number, as a shell does: 143 for
    // SIGTERM.
    EXPECT_EQ(pal::run_process("sh", {"-c", "kill -TERM $$"}, pal::ChildStreams::discard), 128 + 15);
    // Standard input is closed for a discarded run: reading ends at once.
    EXPECT_EQ(pal::run_process("sh", {"-c", "read line; test $? -ne 0"}, pal::ChildStreams::discard), 0);
    const auto missing = pal::run_process("velbrook-no-such-program", {}, pal::ChildStreams::discard);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
}

TEST(FirewallRule, AddingTwiceLeavesOneRuleNamingTheLatestPath) {
    LayerEnv env("firewall-add");
    const std::string first = "C:\\Program Files\\NinjaTrader 8\\bin\\NinjaTrader.exe";
    const std::string second = "C:\\Program Files (x86)\\NinjaTrader 8\\bin\\NinjaTrader.exe";
    ASSERT_TRUE(add_firewall_rule(first));
    ASSERT_TRUE(add_firewall_rule(second));
    // The log is copied before the probes below, so that their own commands do not count among the
    // five.
    const auto runs = env.runs();
    EXPECT_EQ(env.rule_names(), Args{"Velbrook-NinjaTrader"});
    EXPECT_EQ(env.rule_programs(), Args{second});
    EXPECT_TRUE(firewall_rule_exists("Velbrook-NinjaTrader"));
    EXPECT_FALSE(firewall_rule_exists("Velbrook-Tradovate"));

    Args add = rule_args("add", "Velbrook-NinjaTrader");
    add.insert(add.end(), {"dir=out", "program=" + second, "action=block", "enable=yes"});
    ASSERT_EQ(runs.size(), 5u);  // delete, show (the delete found no rule), add; delete, add
    EXPECT_EQ(runs.back(), (RecordedRun{"netsh", add}));
    // Index 3 is the delete that opens the second add; it found the first rule, so no show follows
    // it.
    EXPECT_EQ(runs[3], (RecordedRun{"netsh", rule_args("delete", "Velbrook-NinjaTrader")}));
}

TEST(FirewallRule, DeleteSucceedsUnlessTheRuleSurvives) {
    LayerEnv env("firewall-delete");
    EXPECT_TRUE(delete_firewall_rule("Velbrook-Tradovate")) << "no such rule";

    ASSERT_TRUE(add_firewall_rule("/opt/nt.exe"));
    // Now the delete fails while the rule exists, unlike the call above where there was nothing to
    // delete.
    env.refuse("netsh:delete");
    const auto refused = delete_firewall_rule("Velbrook-NinjaTrader");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "netsh exited with 1");
    EXPECT_TRUE(firewall_rule_exists("Velbrook-NinjaTrader"));

    env.refuse("");
    EXPECT_TRUE(delete_firewall_rule("Velbrook-NinjaTrader"));
    EXPECT_TRUE(env.rule_names().empty());
}

TEST(FirewallRule, RefusedAddReportsTheExitCode) {
    LayerEnv env("firewall-refused");
    env.refuse("netsh:add");
    const auto added = add_firewall_rule("/opt/nt.exe");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "netsh exited with 1");
}

TEST(FirewallRule, MissingNetshIsAnErrorForChangesAndFalseForTheProbe) {
    LayerEnv env("firewall-missing");
    ::setenv("PATH", env.path("empty").c_str(), 1);
    // No `netsh` can start from this PATH, so the error is the system's message and not an exit
    // code.
    EXPECT_EQ(add_firewall_rule("/opt/nt.exe").error(), "No such file or directory");
    EXPECT_EQ(delete_firewall_rule("Velbrook-NinjaTrader").error(), "No such file or directory");
    EXPECT_FALSE(firewall_rule_exists("Velbrook-NinjaTrader"));
}

TEST(FirewallRule, FindsTheFirstInstalledCandidate) {
    LayerEnv env("firewall-find");
    const std::string first = env.path("first/NinjaTrader.exe").string();
    const std::string second = env.path("second dir/NinjaTrader.exe").string();
    ::setenv("VELBROOK_NINJATRADER_EXE", (first + ":" + second).c_str(), 1);
    EXPECT_EQ(find_ninjatrader_exe(), std::nullopt);
    std::filesystem::create_directories(env.path("second dir"));
    test::write_all(second, "");
    EXPECT_EQ(find_ninjatrader_exe(), second);
    std::filesystem::create_directories(env.path("first"));
    test::write_all(first, "");
    // The second file still exists, so the order of the list decides and not which file came
    // first. The earlier results were not kept either: each call looks again.
    EXPECT_EQ(find_ninjatrader_exe(), first);
}

}  // namespace
}  // namespace vb
