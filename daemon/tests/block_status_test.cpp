#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "clock/trading_clock.hpp"
#include "ipc/block_status.hpp"
#include "layer_env.hpp"

namespace vb {
namespace {

std::size_t runs_of(const test::LayerEnv& env, std::string_view program) {
    const auto runs = env.runs();
    return static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [&](const auto& r) { return r.program == program; }));
}

TEST(BlockStatus, NothingBlockedRunsNoProbe) {
    test::LayerEnv env("block_status_idle");
    StateSlot slot;
    slot.enforcement.groups["tradovate"].schedule_locked = true;
    const DaemonStatus status = block_layer_status(slot, std::nullopt);
    EXPECT_FALSE(status.enforcing);
    EXPECT_TRUE(status.lock_active);
    ASSERT_EQ(status.brokers.size(), 1u);
    EXPECT_FALSE(status.brokers[0].firewall_blocked);
    EXPECT_FALSE(status.brokers[0].hosts_blocked);
    EXPECT_EQ(runs_of(env, "netsh"), 0u);
    EXPECT_FALSE(slot.probe.probed_at);
}

TEST(BlockStatus, ProbesAreCachedUntilForgotten) {
    test::LayerEnv env("block_status_cache");
    StateSlot slot;
    slot.enforcement.groups["ninjatrader"].ninja_blocked = true;
    const DaemonStatus first = block_layer_status(slot, std::nullopt);
    EXPECT_TRUE(first.enforcing);
    EXPECT_FALSE(first.brokers[0].firewall_blocked);  // the stand-in holds no rule
    block_layer_status(slot, std::nullopt);
    EXPECT_EQ(runs_of(env, "netsh"), 1u);
    slot.probe.probed_at.reset();
    block_layer_status(slot, std::nullopt);
    EXPECT_EQ(runs_of(env, "netsh"), 2u);
}

TEST(BlockStatus, OtherUsersLocksAreNotShownAsTheirs) {
    test::LayerEnv env("block_status_owner");
    const UnixSeconds later = clock_now() + 3600;
    StateSlot slot;
    GroupLock& theirs = slot.enforcement.groups["tradovate"];
    theirs.breach_release_at = later;
    theirs.owner_user_id = "u2";
    theirs.tradovate_blocked = true;
    GroupLock& mine = slot.enforcement.groups["ninjatrader"];
    mine.pending_breach_release_at = later;
    mine.owner_user_id = "u1";

    const DaemonStatus status = block_layer_status(slot, "u1");
    ASSERT_EQ(status.brokers.size(), 2u);
    const BrokerGroupStatus& nt = status.brokers[0];
    const BrokerGroupStatus& tv = status.brokers[1];
    EXPECT_EQ(nt.group, "ninjatrader");
    EXPECT_TRUE(nt.breach_pending);
    EXPECT_FALSE(tv.breach_locked);
    EXPECT_EQ(tv.release_at, std::nullopt);
    EXPECT_TRUE(tv.enforcing);
    EXPECT_FALSE(status.lock_active);  // a pending breach alone is no lock

    const DaemonStatus owners = block_layer_status(slot, "u2");
    EXPECT_TRUE(owners.brokers[1].breach_locked);
    EXPECT_EQ(owners.brokers[1].release_at, later);
    EXPECT_TRUE(owners.lock_active);
}

TEST(BlockStatus, AccountCloudLockSparesGroupsReleasedAtItsVersion) {
    test::LayerEnv env("block_status_cloud");
    StateSlot slot;
    slot.enforcement.cloud_locked = true;
    slot.enforcement.cloud_version = 4;
    slot.enforcement.groups["tradovate"].cloud_release_version = 4;
    slot.enforcement.groups["tradovate-demo"].cloud_release_version = 3;
    const DaemonStatus status = block_layer_status(slot, std::nullopt);
    EXPECT_FALSE(status.brokers[0].cloud_locked);
    EXPECT_TRUE(status.brokers[1].cloud_locked);
    EXPECT_EQ(status.elevated, ::geteuid() == 0);  // the net stand-in grants root only
}

}  // namespace
}  // namespace vb
