/*
 * Builds lock states in memory and checks what the daemon reports about them, at two levels. The
 * first tests call `current_probe` and `block_layer_status` directly, passing the state, the
 * cooldowns, a probe and the viewing user. The later ones run `build_daemon_status` as a coroutine
 * on an event loop, over a `DaemonContext` and a thread pool. Handing it a stopped pool shows that
 * a status needs no pool work, since one that did would never finish. Waits on those futures have
 * a time limit, so a status that hangs fails its test instead of blocking the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "clock/trading_clock.hpp"
#include "env_var.hpp"
#include "ipc/block_status.hpp"
#include "layer_env.hpp"
#include "runtime/runtime.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_store.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

// Counts by program name over the runs that `env` has recorded so far. The count is a running
// total, so tests compare it before and after a step rather than expecting it to start again at
// zero.
std::size_t runs_of(const test::LayerEnv& env, std::string_view program) {
    const auto runs = env.runs();
    return static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [&](const auto& r) { return r.program == program; }));
}

// A schedule lock makes the status active without any layer blocking, so there is nothing to
// verify: `netsh` is not run and the probe keeps no time of probing.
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

// `current_probe` gets its own earlier result back as the second argument, and that is where the
// cache lives. The second call therefore leaves the count at 1, and only the call after `forget()`
// raises it to 2.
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
    // Two probes and one `forget()` leave the generation at 1, so it does not simply count the
    // probes made.
    EXPECT_EQ(probe.generation, 1u);
}

// The same state is viewed as u1 and then as u2. What a viewer sees of a breach depends on who
// owns the lock, while `enforcing` and `lock_active` describe the machine and do not hide another
// user's block.
TEST(BlockStatus, OtherUsersLocksAreNotShownAsTheirs) {
    test::LayerEnv env("block_status_owner");
    const UnixSeconds later = clock_now() + 3600;
    EnforcementState state;
    GroupLock& theirs = state.groups["tradovate"];
    theirs.breach_release_at = later;
    theirs.owner_user_id = "u2";
    theirs.tradovate_blocked = true;
    // Copied because the group is erased further down, which ends the entry that `theirs` refers
    // to. The copy puts the group back for the owner's view.
    const GroupLock theirs_copy = theirs;
    GroupLock& mine = state.groups["ninjatrader"];
    mine.pending_breach_release_at = later;
    mine.owner_user_id = "u1";

    const DaemonStatus status = block_layer_status(state, {}, {}, "u1");
    ASSERT_EQ(status.brokers.size(), 2u);
    // The rows come out in order of group name, not of insertion: "tradovate" was added first and
    // is still the second row.
    const BrokerGroupStatus& nt = status.brokers[0];
    const BrokerGroupStatus& tv = status.brokers[1];
    EXPECT_EQ(nt.group, "ninjatrader");
    EXPECT_TRUE(nt.breach_pending);
    // u1 is told that the tradovate group is being blocked, but neither that a breach is behind it
    // nor when it ends.
    EXPECT_FALSE(tv.breach_locked);
    EXPECT_EQ(tv.release_at, std::nullopt);
    EXPECT_TRUE(tv.enforcing);
    EXPECT_TRUE(status.lock_active) << "another user's breach holds this machine all the same";
    // With u2's group gone, the only thing left is u1's own pending breach, so this shows that a
    // pending breach alone does not set `lock_active`.
    state.groups.erase("tradovate");
    const DaemonStatus pending = block_layer_status(state, {}, {}, "u1");
    EXPECT_TRUE(pending.brokers[0].breach_pending);
    EXPECT_FALSE(pending.lock_active) << "a pending breach does not stop the trader yet";
    state.groups["tradovate"] = theirs_copy;

    // Seen by its owner, the same lock shows both the breach and its release time.
    const DaemonStatus owners = block_layer_status(state, {}, {}, "u2");
    EXPECT_TRUE(owners.brokers[1].breach_locked);
    EXPECT_EQ(owners.brokers[1].release_at, later);
    EXPECT_TRUE(owners.lock_active);
}

// Both cooldowns end 600 seconds from now. "ninjatrader" has no entry in the state and gets its
// row from the cooldown alone. "tradovate" has an entry owned by u2, yet u1 sees its cooldown too.
TEST(BlockStatus, AWaitingCooldownShowsAsPendingNotAsALock) {
    EnforcementState state;
    state.groups["tradovate"].owner_user_id = "u2";
    const UnixSeconds now = clock_now();
    const CooldownTrackers cooldowns{{"ninjatrader", CooldownTracker{now + 600}}, {"tradovate", CooldownTracker{now + 600}}};
    const DaemonStatus status = block_layer_status(state, cooldowns, {}, "u1");
    ASSERT_EQ(status.brokers.size(), 2u);
    EXPECT_EQ(status.brokers[0].group, "ninjatrader") << "a group of its own, in its place";
    EXPECT_TRUE(status.brokers[0].breach_pending);
    EXPECT_TRUE(status.brokers[1].breach_pending) << "a cooldown has no owner: every viewer sees it";
    EXPECT_FALSE(status.lock_active);
}

// The account lock stands at version 4. A group released at version 4 is spared, while one
// released at version 3 was released from an earlier lock and is held again. "tradovate" sorts
// before "tradovate-demo", which gives the row numbers below.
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

// Finishes only once read access to the state has been granted, and gives it back on return, so a
// ready future proves that the slot could be taken. The `true` carries no information. The context
// is taken by value so that the coroutine frame keeps the shared records alive.
asio::awaitable<bool> take_state_slot(DaemonContext context) {
    auto slot = co_await context.state->read();
    co_return true;
}

// Fills in just the three records these tests set or change and leaves the other members as
// `DaemonContext` creates them. The records are all tied to the given executor, so it has to
// belong to a loop that is running, or nothing awaiting them would go on.
DaemonContext status_context(asio::any_io_executor executor, EnforcementState state) {
    DaemonContext context;
    StateSlot slot;
    slot.enforcement = std::move(state);
    context.state = std::make_shared<Published<StateSlot>>(executor, std::move(slot));
    context.cloud_auth = std::make_shared<Published<std::optional<CloudAuth>>>(executor, std::nullopt);
    context.cooldowns = std::make_shared<Published<CooldownTrackers>>(executor, CooldownTrackers{});
    return context;
}

TEST(BlockStatus, AStatusFromMemoryNeedsNoPoolAndStillShowsAnUnsavedState) {
    test::LayerEnv env("block_status_memory");
    EnforcementState locked;
    locked.cloud_locked = true;
    locked.cloud_version = 9;
    // `file_holds_it` says whether the state is also saved to disk before the status is asked for,
    // and `unsaved` is the warning expected in the answer. A default state without a file counts
    // as saved, because there is no lock that could be lost.
    struct Case {
        const char* name;
        EnforcementState state;
        bool file_holds_it;
        bool unsaved;
    };
    const Case cases[] = {
        {"no file, default state", EnforcementState{}, false, false},
        {"no file, a lock in memory", locked, false, true},
        {"the lock the service saved", locked, true, false},
    };
    // A pool that never runs anything: a status that needed it would never come.
    asio::thread_pool stopped(1);
    // `stop()` comes before `join()` so that the thread ends without waiting for work. Anything
    // posted to the pool afterwards is accepted but does not run.
    stopped.stop();
    stopped.join();
    EventLoops loop(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. Removing the file first undoes what an earlier case saved, the load
        // then sees it missing as at a first start, and only after that may the case write its own
        // state.
        std::filesystem::remove(env.state_file());
        load_state(env.state_file(), clock_now());  // the service's start: no file
        if (c.file_holds_it) {
            ASSERT_TRUE(save_state(env.state_file(), c.state));
        }
        const DaemonContext context = status_context(loop.executor(0), c.state);
        // The elevation answer is worked out here, on the test's own thread, so that the status
        // finds it ready. Its result is dropped on purpose: without this call the status would
        // need the pool, which never runs.
        context.elevation->elevated();
        auto status = asio::co_spawn(loop.executor(0), build_daemon_status(context, stopped), asio::use_future);
        // This has to be an assertion that ends the test: going on to `get()` with an unfinished
        // status would block without limit.
        ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const DaemonStatus answered = status.get();
        EXPECT_EQ(answered.lock_state_unsaved, c.unsaved);
        EXPECT_EQ(answered.lock_active, c.state.cloud_locked);
        EXPECT_EQ(answered.elevated, ::geteuid() == 0);
    }
}

// A future's value must have a default: the guard travels in an optional.
template <class Guard>
asio::awaitable<std::optional<Guard>> optional_guard(asio::awaitable<Guard> taking) {
    // An `asio::awaitable` can be awaited once and only moved, hence the `std::move` on a named
    // parameter.
    co_return co_await std::move(taking);
}

// A record's guard taken on `executor`, held by the caller's thread.
template <class Guard>
Guard taken_on(asio::any_io_executor executor, asio::awaitable<Guard> taking) {
    // `get()` blocks the calling thread until the guard is granted, so this must not be called
    // from the executor's own thread: with one thread per loop nobody would be left to grant it.
    // The optional needs no check, since `optional_guard` either fills it or throws, and `get()`
    // passes the exception on.
    return std::move(*asio::co_spawn(executor, optional_guard(std::move(taking)), asio::use_future).get());
}

// Each case holds a record's edit guard, asks for a status meanwhile, then changes the record and
// releases it. The status must arrive during the hold with the old value, and a second one after
// the release must show the new value.
TEST(BlockStatus, AStatusWaitsForNoHolderOfItsRecordsAndShowsAChangeOnceItsHolderIsDone) {
    test::LayerEnv env("block_status_held");
    EventLoops loop(1);
    const auto executor = loop.executor(0);
    // A pool that never runs anything: every status here comes from memory.
    asio::thread_pool stopped(1);
    stopped.stop();
    stopped.join();
    // What a status shows of `shown`; none when it has not come within 10 s.
    const auto shown_by_status = [&](const DaemonContext& context, bool DaemonStatus::*shown) -> std::optional<bool> {
        auto status = asio::co_spawn(executor, build_daemon_status(context, stopped), asio::use_future);
        // An empty optional equals neither `true` nor `false`, so a status that does not come
        // fails whichever value the caller expected.
        if (status.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
        return status.get().*shown;
    };
    // A cloud relay owed for u1 shows only while u1 is signed in.
    EnforcementState relay_owed;
    relay_owed.cloud_relays_owed["u1"] = {clock_now() + 3600, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        EnforcementState state;
        // Holds one record, as a writer at slow work does, runs `meanwhile`,
        // then changes the record and lets it go.
        std::function<void(const DaemonContext&, const std::function<void()>& meanwhile)> change;
        // The field of the status to look at, as a pointer to member, so one loop can check a
        // different flag for each case.
        bool DaemonStatus::*shown;
    };
    const Case cases[] = {
        {"a lock set in the state", EnforcementState{},
         [&](const DaemonContext& context, const std::function<void()>& meanwhile) {
             // The guard lives until the end of the lambda. `meanwhile` therefore runs with the
             // record held, and the change made after it is released to readers when the lambda
             // returns.
             auto slot = taken_on(executor, context.state->edit());
             meanwhile();
             slot->enforcement.cloud_locked = true;
         },
         &DaemonStatus::lock_active},
        {"the owner signed in", relay_owed,
         [&](const DaemonContext& context, const std::function<void()>& meanwhile) {
             auto auth = taken_on(executor, context.cloud_auth->edit());
             meanwhile();
             *auth = CloudAuth{"https://api.x/v1", "JWT", "u1", std::nullopt, ""};
         },
         &DaemonStatus::cloud_relay_pending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case, so that the lock set by the first one cannot show up in the
        // second.
        const DaemonContext context = status_context(executor, c.state);
        context.elevation->elevated();
        // The field is still unchanged at this point, so `false` means that the status came and
        // showed the record as it was before the hold.
        c.change(context, [&] { EXPECT_EQ(shown_by_status(context, c.shown), false) << "while the record is held"; });
        EXPECT_EQ(shown_by_status(context, c.shown), true) << "once its holder is done";
    }
}

// A status that has to probe must not wait for a held state, but then it has no place to keep its
// probe. The number of `netsh` runs tells the two situations apart: 2 after two statuses during
// the hold, then 3 after two more once the state is free.
TEST(BlockStatus, AStatusThatProbesTheLayersWaitsForNoHolderOfTheStateAndKeepsItsProbeOnceTheStateIsFree) {
    test::LayerEnv env("block_status_probe_held");
    EventLoops loop(1);
    const auto executor = loop.executor(0);
    // This pool does run, unlike the stopped ones in other tests, because a blocked group needs
    // `netsh` to be asked.
    asio::thread_pool pool(1);
    EnforcementState blocked;
    blocked.groups["ninjatrader"].ninja_blocked = true;
    const DaemonContext context = status_context(executor, blocked);
    context.elevation->elevated();
    const auto answered = [&] {
        auto status = asio::co_spawn(executor, build_daemon_status(context, pool), asio::use_future);
        return status.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    {
        // Held as enforcement holds it while it applies a layer.
        auto slot = taken_on(executor, context.state->edit());
        EXPECT_TRUE(answered()) << "while the state is held";
        EXPECT_TRUE(answered());
        EXPECT_EQ(runs_of(env, "netsh"), 2u) << "each status probes while no probe can be kept";
    }
    // The first status after the release probes once more, the third run, and its result is kept.
    // The next one reuses it, so the count stays at 3.
    EXPECT_TRUE(answered());
    EXPECT_TRUE(answered());
    EXPECT_EQ(runs_of(env, "netsh"), 3u) << "the probe is kept once the state is free";
}

// While a group is locked, whether its sessions are capped and verified must be answered without
// the pool. Each step changes the stored sessions or lock records and then asks for a status on
// the stopped pool, so an answer both arrives and reflects the change only if memory was kept in
// step.
TEST(BlockStatus, UnderALockTheSessionsFactsComeFromMemoryAndFollowEveryChange) {
    test::LayerEnv env("block_status_sessions");
    // Set before the first session is stored and pointed into the sandbox directory. It is unset
    // at the end of the test, so that later tests in the process do not inherit a path from this
    // one.
    test::set_env("VELBROOK_MACHINE_KEY_FILE", env.path("machine.key"));
    const auto password = [](const std::string& name) {
        return PasswordAuth{TradovateCreds{name, "pw", "app", "1.0", 8, "s", "dev", false}, "tradovate"};
    };
    const BrokerLockState capped{.locked = true, .all_capped = true, .flatten_verified = true, .prior_limits = {}};
    for (const std::string name : {"alice", "bob"}) {
        store_session("tradovate/" + name, password(name), SessionOrigin::confirmed, std::nullopt);
        save_broker_lock(capped, "tradovate/" + name);
    }
    EnforcementState locked;
    locked.groups["tradovate"].breach_release_at = clock_now() + 3600;
    locked.groups["tradovate"].breach_key = "daily_loss";

    EventLoops loop(1);
    asio::thread_pool pool(1);
    // A pool that never runs anything: a status that needed it would never come.
    asio::thread_pool stopped(1);
    stopped.stop();
    stopped.join();
    const DaemonContext context = status_context(loop.executor(0), locked);
    context.elevation->elevated();
    // Takes the pool as a parameter so that the same question can be asked with and without a
    // working one. "tradovate" is the only group in this test, so its row is the first.
    const auto status_on = [&](asio::thread_pool& on) -> std::optional<BrokerGroupStatus> {
        auto status = asio::co_spawn(loop.executor(0), build_daemon_status(context, on), asio::use_future);
        if (status.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
        const DaemonStatus answered = status.get();
        EXPECT_TRUE(answered.lock_active);
        return answered.brokers.at(0);
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool capped;
        bool verified;
    };
    // The steps build on each other and must stay in this order. Bob's unverified flatten clears
    // `verified` for the whole group, removing bob leaves alice with both facts true, and
    // releasing alice's record clears `capped`.
    const Step steps[] = {
        {"every session capped and verified", [] {}, true, true},
        {"one flatten not verified", [] { set_flatten_verified("tradovate/bob", false); }, true, false},
        {"that session removed", [] { ASSERT_TRUE(remove_session("tradovate/bob")); }, true, true},
        {"a lock record released", [&] { save_broker_lock(BrokerLockState{}, "tradovate/alice"); }, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto group = status_on(stopped);
        ASSERT_TRUE(group) << "a status under a lock waited for the pool";
        EXPECT_EQ(group->accounts_capped, step.capped);
        EXPECT_EQ(group->flatten_verified, step.verified);
    }

    // A session whose record was never read: that status reads it on the
    // pool, and the next ones need no pool again.
    save_broker_lock(capped, "tradovate/alice");
    store_session("tradovate/carol", password("carol"), SessionOrigin::confirmed, std::nullopt);
    // Written straight to the file rather than through `save_broker_lock`, so that the record
    // exists on disk without the process having learned of it.
    test::write_all(broker_lock_path("tradovate/carol"), R"({"locked": true, "prior_limits": {}})");
    const auto read = status_on(pool);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->accounts_capped) << "the record is read, not taken for a missing one";
    const auto remembered = status_on(stopped);
    ASSERT_TRUE(remembered) << "the record read is kept";
    EXPECT_TRUE(remembered->accounts_capped);
    test::unset_env("VELBROOK_MACHINE_KEY_FILE");
}

// The first status is held inside a slow elevation test while a second status and a plain read of
// the state start on the same loop. The read can finish only if neither status blocks the loop's
// single thread or keeps the state slot.
TEST(BlockStatus, StateSlotIsFreeWhileTheElevationTestRuns) {
    test::LayerEnv env("block_status_slot");
    // A `net` that runs until the test lets it end (at most 10 s).
    const auto bin = env.path("bin");
    const auto started = env.path("net-started");
    const auto release = env.path("net-release");
    std::filesystem::create_directories(bin);
    // The script creates the "started" file, then checks for the "release" file every 0.05 s, at
    // most 200 times, which is the 10 s limit. It ends with a non-zero exit, and both statuses are
    // expected to report no elevation.
    test::write_all(bin / "net", "#!/bin/sh\n: > '" + started.string() + "'\ni=0\nwhile [ ! -e '" +
                                     release.string() + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\nexit 2\n");
    std::filesystem::permissions(bin / "net", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

    // Both statuses start on one event loop, as two pipe clients of one loop would.
    EventLoops loop(1);
    // The pool's threads still hold the loop's work for a moment after
    // handing it a result: ending the pool first lets them finish with it.
    asio::thread_pool pool(2);
    // Unlike the tests above, elevation is not asked for in advance, so the first status has to
    // run the test itself.
    const DaemonContext context = status_context(loop.executor(0), EnforcementState{});
    auto status = asio::co_spawn(loop.executor(0), build_daemon_status(context, pool), asio::use_future);
    // Polls for at most 400 times 25 ms, that is 10 s. Going on before the script has started
    // would let the later checks pass without the elevation test running at all.
    for (int i = 0; i < 400 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(started));

    auto second = asio::co_spawn(loop.executor(0), build_daemon_status(context, pool), asio::use_future);
    auto locked = asio::co_spawn(loop.executor(0), take_state_slot(context), asio::use_future);
    EXPECT_EQ(locked.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the loop and the slot are free";
    // A wait of zero only asks for the present state. It shows that the read finished while the
    // first status was still held up, not after it.
    EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the test is still running";
    test::write_all(release, "");
    // The 15 s limit is longer than the script's own 10 s.
    ASSERT_EQ(status.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_FALSE(status.get().elevated);
    EXPECT_FALSE(second.get().elevated);
}

}  // namespace
}  // namespace vb
