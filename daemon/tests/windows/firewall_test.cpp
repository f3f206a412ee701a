// The firewall rule and the elevation test through the recording stand-ins
// of netsh and net, started as Windows programs from the tools folder.
#include <gtest/gtest.h>

#include "elevation/elevation.hpp"
#include "layers/firewall.hpp"
#include "tool_env.hpp"

namespace vb {
namespace {

using test::RecordedRun;

TEST(WindowsFirewall, AddReplacesTheRuleWithTheExactArguments) {
    test::ToolEnv env("win-firewall-add");
    const std::string first = R"(C:\Program Files\NinjaTrader 8\bin\NinjaTrader.exe)";
    const std::string second = R"(D:\Other Place\NinjaTrader.exe)";
    ASSERT_TRUE(add_firewall_rule(first));
    ASSERT_TRUE(add_firewall_rule(second));
    EXPECT_EQ(env.rules(), (std::vector<std::pair<std::string, std::string>>{{"Velbrook-NinjaTrader", second}}));
    const auto runs = env.runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(), (RecordedRun{"netsh",
                                    {"advfirewall", "firewall", "add", "rule", "name=Velbrook-NinjaTrader", "dir=out",
                                     "program=" + second, "action=block", "enable=yes"}}));
    EXPECT_TRUE(firewall_rule_exists(ninjatrader_rule_name));

    ASSERT_TRUE(delete_firewall_rule(ninjatrader_rule_name));
    EXPECT_TRUE(env.rules().empty());
    EXPECT_FALSE(firewall_rule_exists(ninjatrader_rule_name));
    EXPECT_TRUE(delete_firewall_rule(ninjatrader_rule_name)) << "a missing rule deletes fine";
}

TEST(WindowsFirewall, RefusedAddAndDeleteReportNetshsExitCode) {
    test::ToolEnv env("win-firewall-refuse");
    ASSERT_TRUE(add_firewall_rule("C:\\NT.exe"));
    env.refuse("netsh:add,netsh:delete");
    EXPECT_EQ(add_firewall_rule("C:\\NT.exe"), std::unexpected(std::string("netsh exited with 1")));
    EXPECT_EQ(delete_firewall_rule(ninjatrader_rule_name), std::unexpected(std::string("netsh exited with 1")));
}

TEST(WindowsElevation, NetSessionDecides) {
    for (const bool refused : {false, true}) {
        test::ToolEnv env("win-elevation");
        if (refused) env.refuse("net:session");
        ElevationTest test;
        EXPECT_EQ(test.elevated(), !refused);
        EXPECT_EQ(env.runs(), (std::vector<RecordedRun>{{"net", {"session"}}}));
    }
}

}  // namespace
}  // namespace vb
