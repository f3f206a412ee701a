// The tamper repair of the NinjaTrader rule on Windows: the rule added for a
// locked group through the recording netsh (a Windows program started from
// the tools folder), deleted by hand, is back after one repair pass with the
// add's exact arguments and one event.
#include "layers/layer_repair.hpp"

#include <gtest/gtest.h>

#include "anchored_clock.hpp"
#include "context/daemon_context.hpp"
#include "data_dir_env.hpp"
#include "event_rows.hpp"
#include "layers/firewall.hpp"
#include "test_time.hpp"
#include "tool_env.hpp"

namespace vb {
namespace {

using test::RecordedRun;
using Rules = std::vector<std::pair<std::string, std::string>>;

TEST(WindowsLayerRepair, ARuleDeletedByHandComesBackInOnePass) {
    test::ToolEnv tools("win-layer-repair");
    test::ScratchDataDir data("win-layer-repair-data");
    test::AnchoredClock clock(test::utc(2026, 3, 11, 15));  // Wednesday, 11:00 US Eastern
    test::write_all(tools.hosts_file(), "127.0.0.1 localhost\r\n");
    const auto exe = tools.install_ninjatrader("Program Files/NinjaTrader 8/bin/NinjaTrader.exe");
    StateSlot slot;
    GroupLock locked;
    locked.breach_release_at = test::utc(2026, 3, 11, 21);
    locked.breach_key = "daily_loss";
    slot.enforcement.groups["ninjatrader"] = locked;

    ASSERT_TRUE(cleanup_stale_layers(slot));
    const Rules rule{{"Velbrook-NinjaTrader", exe.string()}};
    ASSERT_EQ(tools.rules(), rule);
    ASSERT_TRUE(delete_firewall_rule(ninjatrader_rule_name));
    ASSERT_TRUE(tools.rules().empty());

    ASSERT_TRUE(repair_layers(slot));
    EXPECT_EQ(tools.rules(), rule);
    EXPECT_EQ(tools.runs().back(),
              (RecordedRun{"netsh", {"advfirewall", "firewall", "add", "rule", "name=Velbrook-NinjaTrader", "dir=out",
                                     "program=" + exe.string(), "action=block", "enable=yes"}}));
    EXPECT_EQ(test::event_rows(),
              (Rules{{"tamper_repaired", "ninjatrader: managed block layer was missing and has been re-applied"}}));
}

}  // namespace
}  // namespace vb
