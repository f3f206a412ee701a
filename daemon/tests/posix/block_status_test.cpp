#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "clock/trading_clock.hpp"
#include "ipc/block_status.hpp"
#include "layer_env.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

std::size_t runs_of(const test::LayerEnv& env, std::string_view program) {
    const auto runs = env.runs();
    return static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [&](const auto& r) { return r.program == program; }));
}

TEST(BlockStatus, NothingBlockedRunsNoProbe) {
    test::LayerEnv env("block_status_idle");
    EnforcementState state;
    state.groups["tradovate"].schedule_locked = true;
    const BlockLayerProbe probe = current_probe(state, {});
    const DaemonStatus status = block_layer_status(state, {}, probe, std::nullopt);
    EXPECT_FALSE(status.enforcing);
    EXPECT_TRUE(status.lock_active);
    ASSERT_EQ(status.brokers.size(), 1u);
    EXPECT_FALSE(status.brokers[0].firewall_blocked);
    EXPECT_FALSE(status.brokers[0].hosts_blocked);
    EXPECT_EQ(runs_of(env, "netsh"), 0u);
    EXPECT_FALSE(probe.probed_at);
}

TEST(BlockStatus, ProbesAreCachedUntilForgotten) {
    test::LayerEnv env("block_status_cache");
    EnforcementState state;
    state.groups["ninjatrader"].ninja_blocked = true;
    BlockLayerProbe probe = current_probe(state, {});
    const DaemonStatus first = block_layer_status(state, {}, probe, std::nullopt);
    EXPECT_TRUE(first.enforcing);
    EXPECT_FALSE(first.brokers[0].firewall_blocked);  // the stand-in holds no rule
    probe = current_probe(state, probe);
    EXPECT_EQ(runs_of(env, "netsh"), 1u);
    probe.forget();
    probe = current_probe(state, probe);
    EXPECT_EQ(runs_of(env, "netsh"), 2u);
    EXPECT_EQ(probe.generation, 1u);
}

TEST(BlockStatus, OtherUsersLocksAreNotShownAsTheirs) {
    test::LayerEnv env("block_status_owner");
    const UnixSeconds later = clock_now() + 3600;
    EnforcementState state;
    GroupLock& theirs = state.groups["tradovate"];
    theirs.breach_release_at = later;
    theirs.owner_user_id = "u2";
    theirs.tradovate_blocked = true;
    const GroupLock theirs_copy = theirs;
    GroupLock& mine = state.groups["ninjatrader"];
    mine.pending_breach_release_at = later;
    mine.owner_user_id = "u1";

    const DaemonStatus status = block_layer_status(state, {}, {}, "u1");
    ASSERT_EQ(status.brokers.size(), 2u);
    const BrokerGroupStatus& nt = status.brokers[0];
    const BrokerGroupStatus& tv = status.brokers[1];
    EXPECT_EQ(nt.group, "ninjatrader");
    EXPECT_TRUE(nt.breach_pending);
    EXPECT_FALSE(tv.breach_locked);
    EXPECT_EQ(tv.release_at, std::nullopt);
    EXPECT_TRUE(tv.enforcing);
    EXPECT_TRUE(status.lock_active) << "another user's breach holds this machine all the same";
    state.groups.erase("tradovate");
    EXPECT_TRUE(block_layer_status(state, {}, {}, "u1").lock_active) << "a pending breach is a lock in force";
    state.groups["tradovate"] = theirs_copy;

    const DaemonStatus owners = block_layer_status(state, {}, {}, "u2");
    EXPECT_TRUE(owners.brokers[1].breach_locked);
    EXPECT_EQ(owners.brokers[1].release_at, later);
    EXPECT_TRUE(owners.lock_active);
}

TEST(BlockStatus, AccountCloudLockSparesGroupsReleasedAtItsVersion) {
    test::LayerEnv env("block_status_cloud");
    EnforcementState state;
    state.cloud_locked = true;
    state.cloud_version = 4;
    state.groups["tradovate"].cloud_release_version = 4;
    state.groups["tradovate-demo"].cloud_release_version = 3;
    const DaemonStatus status = block_layer_status(state, {}, {}, std::nullopt);
    EXPECT_FALSE(status.brokers[0].cloud_locked);
    EXPECT_TRUE(status.brokers[1].cloud_locked);
}

asio::awaitable<bool> take_state_slot(DaemonContext context) {
    auto guard = co_await context.state->mutex.lock();
    co_return true;
}

TEST(BlockStatus, StateSlotIsFreeWhileTheElevationTestRuns) {
    test::LayerEnv env("block_status_slot");
    // A `net` that runs until the test lets it end (at most 10 s).
    const auto bin = env.path("bin");
    const auto started = env.path("net-started");
    const auto release = env.path("net-release");
    std::filesystem::create_directories(bin);
    test::write_all(bin / "net", "#!/bin/sh\n: > '" + started.string() + "'\ni=0\nwhile [ ! -e '" +
                                     release.string() + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\nexit 2\n");
    std::filesystem::permissions(bin / "net", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

    Runtime rt;
    DaemonContext context;
    context.state = std::make_shared<Shared<StateSlot>>(rt.executor(), StateSlot{});
    context.cloud_auth = std::make_shared<Shared<std::optional<CloudAuth>>>(rt.executor(), std::nullopt);
    context.cooldowns = std::make_shared<Shared<CooldownTrackers>>(rt.executor(), CooldownTrackers{});
    auto status = asio::co_spawn(rt.executor(), build_daemon_status(context), asio::use_future);
    for (int i = 0; i < 400 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(started));

    auto locked = asio::co_spawn(rt.executor(), take_state_slot(context), asio::use_future);
    EXPECT_EQ(locked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the test is still running";
    test::write_all(release, "");
    ASSERT_EQ(status.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_FALSE(status.get().elevated);
}

}  // namespace
}  // namespace vb
