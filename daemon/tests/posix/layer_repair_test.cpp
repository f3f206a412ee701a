#include "layers/layer_repair.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "event_rows.hpp"
#include "lock_state_fixture.hpp"
#include "layers/firewall.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::RecordedRun;
using test::utc;
using Args = std::vector<std::string>;

const UnixSeconds now = test::lock_test_now;
const UnixSeconds daily = utc(2026, 3, 11, 21);

Args rule_args(std::string_view verb, std::string_view name) {
    return {"advfirewall", "firewall", std::string(verb), "rule", "name=" + std::string(name)};
}

class LayerRepair : public test::LockStateTest {
protected:
    void SetUp() override { test::write_all(env.hosts_file(), "127.0.0.1 localhost\n"); }
    GroupLock breach_lock() const {
        GroupLock g;
        g.breach_release_at = daily;
        g.breach_key = "daily_loss";
        return g;
    }
    std::vector<RecordedRun> netsh_runs() const {
        std::vector<RecordedRun> runs;
        for (auto& run : env.runs()) {
            if (run.program == "netsh") runs.push_back(run);
        }
        return runs;
    }
    std::vector<std::pair<std::string, std::string>> events() const { return test::event_rows(); }
};

TEST_F(LayerRepair, CleanupWithoutLocksRemovesEveryStaleLayer) {
    test::write_all(env.hosts_file(), "127.0.0.1 localhost\r\n# Velbrook \u2014 DO NOT EDIT THIS SECTION\r\n"
                                      "0.0.0.0 tradovate.com\r\n# End Velbrook\r\n");
    GroupLock stale;
    stale.tradovate_blocked = true;
    stale.ninja_blocked = true;
    stale.ninja_path = "/old/NinjaTrader.exe";
    state.groups["ninjatrader"] = stale;

    ASSERT_TRUE(cleanup_stale_layers(slot));
    EXPECT_FALSE(state.groups.at("ninjatrader").tradovate_blocked || state.groups.at("ninjatrader").ninja_blocked);
    EXPECT_EQ(test::read_all(env.hosts_file()), "127.0.0.1 localhost\n") << "no access locks: the section goes";
    const auto runs = netsh_runs();
    ASSERT_EQ(runs.size(), 4u);  // each delete found no rule and was probed
    EXPECT_EQ(runs[0].argv, rule_args("delete", "Velbrook-Tradovate"));
    EXPECT_EQ(runs[2].argv, rule_args("delete", "Velbrook-NinjaTrader"));
    EXPECT_TRUE(std::filesystem::exists(env.state_file()));
}

TEST_F(LayerRepair, CleanupUnderTheAccountLockKeepsHostsAndTheTradovateRule) {
    const std::string hosts = "# Velbrook \u2014 DO NOT EDIT THIS SECTION\n0.0.0.0 tradovate.com\n# End Velbrook\n";
    test::write_all(env.hosts_file(), hosts);
    state.cloud_locked = true;
    ASSERT_TRUE(cleanup_stale_layers(slot));
    EXPECT_EQ(test::read_all(env.hosts_file()), hosts);
    const auto runs = netsh_runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].argv, rule_args("delete", "Velbrook-NinjaTrader"));
    for (const auto& run : runs) EXPECT_NE(run.argv, rule_args("delete", "Velbrook-Tradovate"));
    EXPECT_TRUE(state.groups.contains("tradovate"));
}

TEST_F(LayerRepair, CleanupRebuildsTheRuleOfALockedNinjaTraderGroup) {
    const std::string exe = env.install_ninjatrader("Ninja Trader/NinjaTrader.exe");
    GroupLock g = breach_lock();
    g.tradovate_blocked = true;  // a stored flag that kept the rule away
    state.groups["ninjatrader-demo"] = g;
    ASSERT_TRUE(cleanup_stale_layers(slot));
    EXPECT_TRUE(state.groups.at("ninjatrader-demo").ninja_blocked);
    EXPECT_FALSE(state.groups.at("ninjatrader-demo").tradovate_blocked);
    EXPECT_EQ(env.rule_programs(), Args{exe});
}

TEST_F(LayerRepair, CleanupReportsTheFirstFailureAndStillReconciles) {
    env.install_ninjatrader();
    ASSERT_TRUE(add_firewall_rule("/old/NinjaTrader.exe"));
    state.groups["tradovate"] = breach_lock();
    std::filesystem::remove(env.hosts_file());
    env.refuse("netsh:delete");
    const auto cleaned = cleanup_stale_layers(slot);
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error(), "No such file or directory") << "the hosts file is missing: the first error";
    EXPECT_TRUE(std::filesystem::exists(env.state_file())) << "the reconcile ran and saved";
    EXPECT_EQ(env.rule_names(), Args{"Velbrook-NinjaTrader"});
}

TEST_F(LayerRepair, RepairReaddsADeletedRuleOnceWithOneEvent) {
    const std::string exe = env.install_ninjatrader();
    state.groups["ninjatrader"] = breach_lock();
    state.groups["ninjatrader-demo"] = breach_lock();
    state.groups["tradovate"] = breach_lock();
    ASSERT_TRUE(cleanup_stale_layers(slot));
    ASSERT_EQ(env.rule_names(), Args{"Velbrook-NinjaTrader"});

    ASSERT_TRUE(repair_layers(slot));
    EXPECT_TRUE(events().empty()) << "nothing missing";

    ASSERT_TRUE(delete_firewall_rule("Velbrook-NinjaTrader"));
    const std::string saved = test::read_all(env.state_file());
    slot.probe.probed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(repair_layers(slot));
    EXPECT_EQ(env.rule_programs(), Args{exe});
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"tamper_repaired", "ninjatrader: managed block layer was missing and has been re-applied"}}));
    EXPECT_FALSE(slot.probe.probed_at);
    EXPECT_TRUE(state.groups.at("ninjatrader").ninja_blocked);
}

TEST_F(LayerRepair, RepairLeavesGroupsWithoutLockOrKnownProgram) {
    GroupLock unlocked;
    unlocked.ninja_blocked = false;
    state.groups["ninjatrader"] = unlocked;
    state.groups["ninjatrader-demo"] = breach_lock();  // NinjaTrader not installed, no path known
    ASSERT_TRUE(repair_layers(slot));
    EXPECT_TRUE(netsh_runs().empty());
    EXPECT_FALSE(std::filesystem::exists(env.state_file())) << "nothing repaired: no save";
}

TEST_F(LayerRepair, RepairFailureReturnsAtOnceWithoutEventOrSave) {
    env.install_ninjatrader();
    GroupLock g = breach_lock();
    g.ninja_blocked = true;
    g.ninja_path = "/gone/NinjaTrader.exe";
    state.groups["ninjatrader"] = g;
    env.refuse("netsh:add");
    const auto repaired = repair_layers(slot);
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.error(), "netsh exited with 1");
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(std::filesystem::exists(env.state_file()));
    EXPECT_FALSE(state.groups.at("ninjatrader").ninja_blocked);
}

}  // namespace
}  // namespace vb
