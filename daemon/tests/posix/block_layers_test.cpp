/*
 * Drives reconcile_block_layers through the life of a lock and checks three things after a pass:
 * the group records in memory, the saved state file and the netsh commands recorded by the
 * fixture. A pass expires records whose time has come, brings the NinjaTrader firewall rule in
 * line with what is still locked, and saves at the end. The first failing command stops it before
 * the save, so a later pass can try again. Time moves when a test sets the clock.
 */
#include "layers/block_layers.hpp"

#include <gtest/gtest.h>

#include "lock_state_fixture.hpp"
#include "state/state_file.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::RecordedRun;
using test::utc;
using Args = std::vector<std::string>;

const UnixSeconds now = test::lock_test_now;
// 21:00 UTC is 17:00 in New York, which is already on daylight time on this date.
const UnixSeconds daily = utc(2026, 3, 11, 21);

// The recorded arguments are compared whole and in order, so a changed rule name, direction or
// action fails the test.
Args add_rule(const std::string& exe) {
    return {"advfirewall", "firewall", "add", "rule", "name=Velbrook-NinjaTrader",
            "dir=out", "program=" + exe, "action=block", "enable=yes"};
}

class BlockLayers : public test::LockStateTest {
protected:
    // Indexing creates a missing group, so tests that ask whether a group exists use contains or
    // at instead.
    GroupLock& group(const std::string& name) { return state.groups[name]; }
    // A complete breach record with its owner, so that expiry can be seen to clear the time and
    // key but leave the owner.
    GroupLock breach_until(UnixSeconds until) {
        GroupLock g;
        g.breach_release_at = until;
        g.breach_key = "daily_loss";
        g.owner_user_id = "u1";
        return g;
    }
    std::vector<std::string> programs() const {
        std::vector<std::string> names;
        for (const auto& run : env.runs()) names.push_back(run.program);
        return names;
    }
};

// Names are matched exactly: a different case or an unknown suffix gives no target, and so no
// firewall rule.
TEST(BlockTargets, OnlyTheNinjaTraderGroupsHaveALocalLayer) {
    const std::vector<Target> ninja{Target{TargetKind::ninja_trader, std::nullopt}};
    for (const char* name : {"ninjatrader", "ninjatrader-demo", "ninjatrader-live"}) {
        EXPECT_EQ(group_block_targets(name), ninja) << name;
    }
    for (const char* name : {"tradovate", "tradovate-demo", "NinjaTrader", "ninjatrader-x", ""}) {
        EXPECT_TRUE(group_block_targets(name).empty()) << name;
    }
}

// The file is written even when there was nothing to change, and it reads back equal to memory.
TEST_F(BlockLayers, WithoutGroupsOnlySaves) {
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_TRUE(state.groups.empty());
    EXPECT_EQ(load_state(env.state_file(), now), state);
    EXPECT_TRUE(env.runs().empty());
}

// The account lock itself stays in cloud_locked; the new entry is a default record with no lock
// fields set. Tradovate has no local layer, so netsh is not started.
TEST_F(BlockLayers, AccountLockCreatesTheTradovateGroupWithoutAnyRule) {
    state.cloud_locked = true;
    ASSERT_TRUE(reconcile_block_layers(slot));
    ASSERT_TRUE(state.groups.contains("tradovate"));
    EXPECT_EQ(state.groups.at("tradovate"), GroupLock{});
    EXPECT_TRUE(load_state(env.state_file(), now).groups.contains("tradovate"));
    EXPECT_TRUE(env.runs().empty());
}

TEST_F(BlockLayers, BreachLockAddsTheRuleUntilItsReleasePasses) {
    const std::string exe = env.install_ninjatrader("Program Files/NinjaTrader 8/bin/NinjaTrader.exe");
    state.groups["ninjatrader"] = breach_until(daily);
    // A probe result is planted so that its clearing can be seen once the rule has changed.
    slot.probe.probed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_TRUE(group("ninjatrader").ninja_blocked);
    EXPECT_EQ(group("ninjatrader").ninja_path, exe);
    EXPECT_EQ(env.runs().back(), (RecordedRun{"netsh", add_rule(exe)})) << "a path with blanks is one argument";
    EXPECT_EQ(env.rule_programs(), Args{exe});
    EXPECT_FALSE(slot.probe.probed_at) << "the next status request probes afresh";

    env.clear_runs();
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_TRUE(env.runs().empty()) << "a layer that matches its lock starts no process";

    // The clock stands exactly on the release time, which already counts as passed.
    clock.set(daily);
    ASSERT_TRUE(reconcile_block_layers(slot));
    const GroupLock& after = group("ninjatrader");
    EXPECT_FALSE(after.breach_release_at || after.breach_key);
    EXPECT_EQ(after.owner_user_id, "u1") << "the owner stays";
    EXPECT_FALSE(after.ninja_blocked);
    EXPECT_EQ(after.ninja_path, exe) << "the path stays";
    EXPECT_TRUE(env.rule_names().empty());
    // The lifted state is on disk too, so a restart would not bring the lock back.
    EXPECT_EQ(load_state(env.state_file(), daily), state);
}

// Expiry clears a record as a whole, time, key and owner together, so no key is left without its
// time. A time equal to now has passed, one a second later has not.
TEST_F(BlockLayers, ExpiresPassedRecordsAndKeepsRunningOnes) {
    GroupLock g;
    g.pending_breach_release_at = now;
    g.pending_breach_key = "max_trades";
    g.pending_owner_user_id = "u1";
    g.unlock_override_until = now - 5;
    g.unlock_override_breach_key = "daily_loss";
    g.suppressed_breach_keys = {"daily_loss"};
    g.schedule_release_at = now - 100;
    g.schedule_reason = "schedule";
    state.groups["tradovate"] = g;
    state.groups["other"] = breach_until(now + 1);
    ASSERT_TRUE(reconcile_block_layers(slot));
    const GroupLock& after = group("tradovate");
    EXPECT_FALSE(after.pending_breach_release_at || after.pending_breach_key || after.pending_owner_user_id);
    EXPECT_FALSE(after.unlock_override_until || after.unlock_override_breach_key);
    // The suppressed key outlives the override it was stored beside; this pass does not clear it.
    EXPECT_EQ(after.suppressed_breach_keys, std::vector<std::string>{"daily_loss"});
    EXPECT_EQ(after.schedule_release_at, now - 100) << "schedule fields are the schedule task's";
    EXPECT_EQ(group("other").breach_release_at, now + 1);
}

TEST_F(BlockLayers, GroupCloudLockIsLiftedWhenItsEndPasses) {
    const std::string exe = env.install_ninjatrader();
    GroupLock g;
    g.group_cloud_locked = true;
    g.group_cloud_until = "2026-03-11T16:00:00Z";
    state.groups["ninjatrader-demo"] = g;
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_TRUE(group("ninjatrader-demo").ninja_blocked);
    // At exactly 16:00 the layer is lifted, the same inclusive rule as for a breach release.
    clock.set(utc(2026, 3, 11, 16));
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_FALSE(group("ninjatrader-demo").ninja_blocked);
    EXPECT_TRUE(group("ninjatrader-demo").group_cloud_locked) << "only the layer follows the end";
    EXPECT_TRUE(env.rule_names().empty());
}

// An absent program is no failure: the pass succeeds, and the flag stays off because no rule
// exists.
TEST_F(BlockLayers, NinjaTraderNotInstalledAddsNothingAndFailsNothing) {
    state.groups["ninjatrader"] = breach_until(daily);
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_FALSE(group("ninjatrader").ninja_blocked);
    EXPECT_TRUE(env.runs().empty());
}

// With tradovate_blocked stored on a NinjaTrader group, the running breach adds no rule. After the
// release the lift still runs netsh, although ninja_blocked was never set.
TEST_F(BlockLayers, StoredTradovateFlagKeepsTheRuleAwayWhileLocked) {
    env.install_ninjatrader();
    GroupLock g = breach_until(daily);
    g.tradovate_blocked = true;
    state.groups["ninjatrader"] = g;
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_FALSE(group("ninjatrader").ninja_blocked);
    EXPECT_TRUE(env.runs().empty());

    clock.set(daily);
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_TRUE(group("ninjatrader").tradovate_blocked) << "no operation clears it but the start-up cleanup";
    EXPECT_EQ(programs(), (Args{"netsh", "netsh"})) << "lifted: the rule deleted (none there, so probed)";
}

TEST_F(BlockLayers, FailedRuleDeletionKeepsTheFlagAndTheFileAndIsRetried) {
    env.install_ninjatrader();
    state.groups["ninjatrader"] = breach_until(daily);
    // A second group that is due at the same moment shows where the pass stops: ninjatrader is
    // handled first, and its failure leaves this one untouched.
    state.groups["tradovate"] = breach_until(daily);
    ASSERT_TRUE(reconcile_block_layers(slot));
    // Kept to prove that the failed pass writes nothing, although it has already changed the
    // record in memory.
    const std::string saved = test::read_all(env.state_file());

    clock.set(daily);
    env.refuse("netsh:delete");
    const auto lifted = reconcile_block_layers(slot);
    ASSERT_FALSE(lifted);
    EXPECT_EQ(lifted.error(), "netsh exited with 1");
    EXPECT_TRUE(group("ninjatrader").ninja_blocked);
    EXPECT_FALSE(group("ninjatrader").breach_release_at) << "the expiry stays in memory";
    EXPECT_TRUE(group("tradovate").breach_release_at) << "later groups are not visited";
    EXPECT_EQ(test::read_all(env.state_file()), saved) << "nothing saved";

    env.refuse("");
    // The breach record is gone by now, so it is the kept ninja_blocked flag that tells this pass
    // a rule is still to be deleted. Clearing the flag on failure would leave the rule behind.
    ASSERT_TRUE(reconcile_block_layers(slot));
    EXPECT_FALSE(group("ninjatrader").ninja_blocked);
    EXPECT_TRUE(env.rule_names().empty());
}

// The flag is set after netsh has succeeded, so a refused rule is not recorded as a block. Unlike
// a missing installation, this is an error, and no state file is created.
TEST_F(BlockLayers, RefusedAddStopsThePass) {
    env.install_ninjatrader();
    env.refuse("netsh:add");
    state.groups["ninjatrader"] = breach_until(daily);
    const auto applied = reconcile_block_layers(slot);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "netsh exited with 1");
    EXPECT_FALSE(group("ninjatrader").ninja_blocked);
    EXPECT_FALSE(std::filesystem::exists(env.state_file()));
}

}  // namespace
}  // namespace vb
