/*
 * Checks how group locks are latched, extended, promoted and lifted, and which relays are then
 * owed to the clouds of their owners. Breaches, manual blocks and schedule windows write a release
 * time, a key and an owner into a GroupLock, and owe a relay in cloud_relays_owed under the
 * owner's key. A pending breach waits in fields of its own, without a relay, until it is promoted.
 * Suppressed keys and unlock overrides hold new locks off. Most tests run tables of cases against
 * the fixed time now.
 */
#include "layers/group_locks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lock_state_fixture.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::utc;
using Keys = std::vector<std::string>;

// Wednesday 11:00 US Eastern (daylight time).
const UnixSeconds now = test::lock_test_now;
// 21:00 UTC is 17:00 Eastern in daylight time, so a daily lock latched at now runs for six hours.
const UnixSeconds daily = utc(2026, 3, 11, 21);
// Friday 17:00 Eastern of the same week. It is the weekly release and also the furthest a lock
// latched at now may reach.
const UnixSeconds weekly = utc(2026, 3, 13, 21);

// Puts the owner and the owed values of one map entry side by side, so that a case can state them
// in one line. The tables fill it by position, so the order of the fields matters.
struct Relay {
    std::optional<UnixSeconds> until;
    Owner owner;
    std::optional<std::string> group;
    std::optional<std::string> reason;
    bool operator==(const Relay&) const = default;
};

// The one relay owed (none: a relay without end); a state owing more than
// one fails the test.
Relay relay_of(const EnforcementState& state) {
    // An EXPECT does not stop the function: with several relays owed the test is marked failed,
    // and the first in key order is still returned.
    EXPECT_LE(state.cloud_relays_owed.size(), 1u) << "more than one relay owed";
    if (state.cloud_relays_owed.empty()) return {};
    const auto& [user, owed] = *state.cloud_relays_owed.begin();
    return {owed.until, cloud_user_of_key(user), owed.group, owed.reason};
}

// Drops what every owner is owed, not just the entry of this one. A relay without end leaves the
// map empty.
void set_relay(EnforcementState& state, const Relay& relay) {
    state.cloud_relays_owed.clear();
    if (relay.until) state.cloud_relays_owed[cloud_user_key(relay.owner)] = {*relay.until, relay.group, relay.reason};
}

class GroupLocks : public test::LockStateTest {};

TEST_F(GroupLocks, EachOwnerKeepsItsOwnOwedRelay) {
    using Relays = std::map<std::string, OwedRelay>;
    struct Case {
        std::string name;
        Relays before;
        Relay latched;
        Relays after;
    };
    // One owner's relay gives way only to a release that is equal or later: daily - 1 changes
    // nothing, while daily replaces the whole entry and clears its group and reason. Owners never
    // displace each other, and a lock latched signed out has the empty key. An entry whose release
    // is now has already passed and is dropped, as in the last case.
    const OwedRelay owed{daily, "ninjatrader", "daily_loss"};
    const std::vector<Case> cases{
        {"nothing owed", {}, {daily, "u1", "g", "r"}, {{"u1", {daily, "g", "r"}}}},
        {"an earlier release of the same owner changes nothing", {{"u1", owed}}, {daily - 1, "u1", "g", "r"},
         {{"u1", owed}}},
        {"an equal release of the same owner replaces, absent values clear", {{"u1", owed}},
         {daily, "u1", std::nullopt, std::nullopt}, {{"u1", {daily, std::nullopt, std::nullopt}}}},
        {"a later release of the same owner replaces", {{"u1", owed}}, {weekly, "u1", std::nullopt, "manual"},
         {{"u1", {weekly, std::nullopt, "manual"}}}},
        {"another owner's relay goes beside the owed one", {{"u1", owed}}, {weekly, "u2", std::nullopt, "manual"},
         {{"u1", owed}, {"u2", {weekly, std::nullopt, "manual"}}}},
        {"another owner's earlier release goes beside it too", {{"u1", owed}}, {daily - 1, "u2", "g", "manual"},
         {{"u1", owed}, {"u2", {daily - 1, "g", "manual"}}}},
        {"a lock latched signed out goes beside them", {{"u1", owed}, {"u2", owed}},
         {weekly, std::nullopt, std::nullopt, "manual"},
         {{"", {weekly, std::nullopt, "manual"}}, {"u1", owed}, {"u2", owed}}},
        {"a later lock of one owner leaves the other's", {{"u1", owed}, {"u2", owed}}, {weekly, "u2", "g", "r"},
         {{"u1", owed}, {"u2", {weekly, "g", "r"}}}},
        {"passed relays are forgotten", {{"u1", {now - 1, "g", "r"}}, {"u2", {now, "g", "r"}}},
         {daily, "u3", "h", "manual"}, {{"u3", {daily, "h", "manual"}}}},
    };
    for (const auto& c : cases) {
        // The state is shared by all cases, so the whole map is set again before each one.
        state.cloud_relays_owed = c.before;
        latch_lock(state, *c.latched.until, c.latched.owner, c.latched.group, c.latched.reason);
        EXPECT_EQ(state.cloud_relays_owed, c.after) << c.name;
    }
}

TEST_F(GroupLocks, BreachLatch) {
    // The time in `at` sets both the clock and the latch's argument, so the two never disagree
    // within a case. The fields below it describe the group and the relay after the call.
    struct Case {
        std::string name;
        std::optional<GroupLock> before;
        UnixSeconds at;
        bool weekly;
        std::string key;
        Owner owner;
        // Expected afterwards:
        std::optional<UnixSeconds> release;
        std::optional<std::string> breach_key;
        Owner breach_owner;
        std::optional<Relay> relay;  // none: nothing owed
    };
    // This release is later than the one a daily rule gives, so the latch must not shorten it.
    GroupLock later;
    later.breach_release_at = weekly;
    later.breach_key = "weekly_loss";
    later.owner_user_id = "u1";
    GroupLock suppressed;
    suppressed.suppressed_breach_keys = {"daily_loss"};
    GroupLock override_running;
    // The override ends at daily, still ahead of now, and names the key that will breach. The copy
    // below differs only in its key, which shows that an override holds off its own key and no
    // other.
    override_running.unlock_override_until = daily;
    override_running.unlock_override_breach_key = "daily_loss";
    GroupLock override_other_key = override_running;
    override_other_key.unlock_override_breach_key = "max_trades";
    // Ten seconds past its release, the lock no longer protects its owner.
    GroupLock passed_owned;
    passed_owned.breach_release_at = now - 10;
    passed_owned.owner_user_id = "u1";
    GroupLock active_unowned;
    active_unowned.breach_release_at = daily;
    GroupLock pending;
    pending.pending_breach_release_at = daily;
    pending.pending_breach_key = "max_trades";
    pending.pending_owner_user_id = "u1";
    GroupLock poisoned;  // latched while the clock read 2100
    poisoned.breach_release_at = utc(2100, 1, 1, 22);
    poisoned.breach_key = "daily_loss";
    poisoned.owner_user_id = "u1";

    const Owner none;
    // The later of the running and the new release wins, and the key is that of the new breach.
    // The owner changes only when no lock is running. With weekly held by u1 and a daily breach by
    // u2, the group keeps weekly and u1 but takes "daily_loss", and the relay carries those final
    // values. On Saturday 14 March at 11:00 Eastern a daily rule releases at 17:00 that day, a
    // weekly one on 20 March.
    const std::vector<Case> cases{
        {"new group, daily rule", std::nullopt, now, false, "daily_loss", "u1", daily, "daily_loss", "u1",
         Relay{daily, "u1", "g", "daily_loss"}},
        {"weekly rule on a Saturday releases next Friday 17:00 Eastern", std::nullopt, utc(2026, 3, 14, 15), true,
         "weekly_loss", none, utc(2026, 3, 20, 21), "weekly_loss", none, Relay{utc(2026, 3, 20, 21), none, "g", "weekly_loss"}},
        {"daily rule on a Saturday releases at the next 17:00", std::nullopt, utc(2026, 3, 14, 15), false, "max_trades",
         none, utc(2026, 3, 14, 21), "max_trades", none, Relay{utc(2026, 3, 14, 21), none, "g", "max_trades"}},
        {"later release kept, owner of the active lock kept", later, now, false, "daily_loss", "u2", weekly,
         "daily_loss", "u1", Relay{weekly, "u1", "g", "daily_loss"}},
        {"suppressed key changes nothing", suppressed, now, false, "daily_loss", "u1", std::nullopt, std::nullopt, none,
         std::nullopt},
        {"running override for the key changes nothing", override_running, now, false, "daily_loss", "u1",
         std::nullopt, std::nullopt, none, std::nullopt},
        {"override for another key does not release", override_other_key, now, false, "daily_loss", "u1", daily,
         "daily_loss", "u1", Relay{daily, "u1", "g", "daily_loss"}},
        {"passed lock: the new owner takes it", passed_owned, now, false, "daily_loss", "u2", daily, "daily_loss", "u2",
         Relay{daily, "u2", "g", "daily_loss"}},
        {"active lock without owner stays without", active_unowned, now, false, "max_trades", "u2", daily,
         "max_trades", none, Relay{daily, none, "g", "max_trades"}},
        {"pending breach cleared by the latch", pending, now, false, "daily_loss", none, daily, "daily_loss", none,
         Relay{daily, none, "g", "daily_loss"}},
        {"a release past the weekly horizon comes back to it", poisoned, now, false, "daily_loss", "u1", weekly,
         "daily_loss", "u1", Relay{weekly, "u1", "g", "daily_loss"}},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        if (c.before) s.groups["g"] = *c.before;
        clock.set(c.at);
        ASSERT_TRUE(latch_breach_lock(case_slot, "g", c.weekly, c.key, c.owner, c.at)) << c.name;
        // The group exists in every case: either the latch created it or the case put it there, as
        // for the suppressed key that latches nothing.
        const GroupLock& g = s.groups.at("g");
        EXPECT_EQ(g.breach_release_at, c.release) << c.name;
        EXPECT_EQ(g.breach_key, c.breach_key) << c.name;
        EXPECT_EQ(g.owner_user_id, c.breach_owner) << c.name;
        EXPECT_FALSE(g.pending_breach_release_at || g.pending_breach_key || g.pending_owner_user_id) << c.name;
        EXPECT_EQ(relay_of(s), c.relay.value_or(Relay{})) << c.name;
        EXPECT_TRUE(std::filesystem::exists(env.state_file())) << c.name << ": reconciled, so saved";
        // The data directory outlives the case, so a file left here would let the next case pass
        // without saving.
        std::filesystem::remove(env.state_file());
    }
}

// A suppressed key ends the latch before the step that clears the pending fields, so the pending
// breach survives even though it has the same key. A latch that goes through clears them.
TEST_F(GroupLocks, SuppressedKeyLeavesThePendingBreachAlone) {
    GroupLock g;
    g.suppressed_breach_keys = {"daily_loss"};
    g.pending_breach_release_at = daily;
    g.pending_breach_key = "daily_loss";
    state.groups["g"] = g;
    ASSERT_TRUE(latch_breach_lock(slot, "g", false, "daily_loss", "u1", now));
    EXPECT_EQ(state.groups.at("g").pending_breach_release_at, daily);
}

TEST_F(GroupLocks, ManualBlock) {
    struct Case {
        std::string name;
        Keys groups;
        std::vector<std::string> locked;
        std::optional<std::string> relay_group;
    };
    // The relay names a group only when exactly one distinct group was blocked, so "tradovate"
    // given twice still counts as one. With two groups or none it goes without a name. The locked
    // names come out in map order, not in the order they were passed.
    const std::vector<Case> cases{
        {"two groups relay one lock without group", {"tradovate", "ninjatrader-x"}, {"ninjatrader-x", "tradovate"},
         std::nullopt},
        {"one group named twice relays that group", {"tradovate", "tradovate"}, {"tradovate"}, "tradovate"},
        {"no group still arms the relay", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        ASSERT_TRUE(apply_manual_block(case_slot, c.groups, "u1")) << c.name;
        std::vector<std::string> locked;
        for (const auto& [name, g] : s.groups) {
            EXPECT_EQ(g.breach_key, "manual") << c.name;
            EXPECT_EQ(g.breach_release_at, daily) << c.name;
            EXPECT_EQ(g.owner_user_id, "u1") << c.name;
            locked.push_back(name);
        }
        EXPECT_EQ(locked, c.locked) << c.name;
        EXPECT_EQ(relay_of(s), (Relay{daily, "u1", c.relay_group, "manual"})) << c.name;
    }
}

// A lock that holds keeps its owner when another user blocks the group: that
// user's cloud may never lift it, and the owner's cloud, which never saw the
// other user's lock, may not either.
TEST_F(GroupLocks, ManualBlockNeverTakesOverARunningLock) {
    // Stands for what the owner's cloud has already shown of the lock. Whether it survives a block
    // depends on who blocks.
    const RelayAcknowledgement shown{"other", 4, weekly};
    GroupLock breach;
    breach.breach_release_at = weekly;
    breach.breach_key = "weekly_loss";
    breach.owner_user_id = "other";
    breach.relay_acknowledged = shown;
    // Only the schedule holds this group, with no breach release set, so the block has to respect
    // an owner whose lock comes from a window.
    GroupLock schedule;
    schedule.schedule_locked = true;
    schedule.schedule_release_at = now + 600;
    schedule.breach_key = "schedule";
    schedule.owner_user_id = "other";
    schedule.relay_acknowledged = shown;
    GroupLock unowned;
    unowned.breach_release_at = now + 600;
    // One second past its release but otherwise the same as the running lock, so the time alone
    // decides whether the owner changes.
    GroupLock passed = breach;
    passed.breach_release_at = now - 1;
    GroupLock own = breach;
    own.owner_user_id = "me";
    own.relay_acknowledged = RelayAcknowledgement{"me", 4, weekly};
    struct Case {
        std::string name;
        GroupLock before;
        std::optional<UnixSeconds> release;
        Owner owner;
        std::optional<RelayAcknowledgement> acknowledged;
    };
    // While a lock runs its owner stays, even when that is nobody; once it has passed, "me" takes
    // it. The release is the later of the old one and daily, so now + 600 grows to daily and
    // weekly stays. The acknowledgement survives only when the blocking user already owns the
    // lock.
    const std::vector<Case> cases{
        {"another user's breach lock", breach, weekly, "other", std::nullopt},
        {"another user's schedule lock", schedule, daily, "other", std::nullopt},
        {"a lock latched signed out", unowned, daily, std::nullopt, std::nullopt},
        {"a passed lock is taken", passed, daily, "me", std::nullopt},
        {"the owner's own block keeps what its cloud showed", own, weekly, "me", own.relay_acknowledged},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        s.groups["tradovate"] = c.before;
        ASSERT_TRUE(apply_manual_block(case_slot, {"tradovate"}, "me")) << c.name;
        const GroupLock& after = s.groups.at("tradovate");
        EXPECT_EQ(after.owner_user_id, c.owner) << c.name;
        EXPECT_EQ(after.breach_key, "manual") << c.name;
        EXPECT_EQ(after.breach_release_at, c.release) << c.name;
        EXPECT_EQ(after.relay_acknowledged, c.acknowledged) << c.name;
        // The relay tells of this user's own block, not of the lock that results. For the first
        // case the group stays locked until weekly under "other", while "me" is owed a relay until
        // daily.
        EXPECT_EQ(relay_of(s), (Relay{daily, "me", "tradovate", "manual"})) << c.name;
    }
}

TEST_F(GroupLocks, PendingBreachLatchesWithoutBlockOrRelay) {
    ASSERT_TRUE(latch_pending_breach(slot, "g", true, "weekly_loss", "u1", now));
    // The second latch is earlier and has no owner. The release stays at weekly, but key and owner
    // are both taken from this call, so "u1" is cleared. A running breach lock would have kept its
    // owner.
    ASSERT_TRUE(latch_pending_breach(slot, "g", false, "daily_loss", std::nullopt, now));
    const GroupLock& g = state.groups.at("g");
    EXPECT_EQ(g.pending_breach_release_at, weekly) << "the later release wins";
    EXPECT_EQ(g.pending_breach_key, "daily_loss");
    EXPECT_EQ(g.pending_owner_user_id, std::nullopt);
    EXPECT_FALSE(g.breach_release_at);
    // Nothing is owed yet; the relay comes with the promotion.
    EXPECT_EQ(relay_of(state), Relay{});
    EXPECT_TRUE(pending_breach_active(state, "g"));
    EXPECT_FALSE(breach_lock_active(state, "g"));
}

TEST_F(GroupLocks, PromotingAPendingBreach) {
    struct Case {
        std::string name;
        std::optional<UnixSeconds> pending_until;
        std::optional<UnixSeconds> breach_until;
        Owner pending_owner;
        bool promoted;
        std::optional<UnixSeconds> release;
        Owner owner;
        std::optional<std::string> key;
    };
    // Promotion follows the rules of a direct latch: the later release wins, a running lock keeps
    // its owner, and 2100 is cut back to weekly. A pending release that has passed is just
    // cleared, and the old owner and key stay as they were.
    const std::vector<Case> cases{
        {"active: becomes the breach lock", weekly, std::nullopt, "u1", true, weekly, "u1", "max_trades"},
        {"active: a running breach lock keeps its release and owner", daily, weekly, "u1", true, weekly, "old",
         "max_trades"},
        {"active without owner clears the owner", daily, std::nullopt, std::nullopt, true, daily, std::nullopt,
         "max_trades"},
        {"passed: cleared, no lock", now - 1, std::nullopt, "u1", false, std::nullopt, "old", "old_key"},
        {"a pending release past the weekly horizon comes back to it", utc(2100, 1, 1), std::nullopt, "u1", true, weekly,
         "u1", "max_trades"},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        GroupLock g;
        g.pending_breach_release_at = c.pending_until;
        g.pending_breach_key = "max_trades";
        g.pending_owner_user_id = c.pending_owner;
        g.breach_release_at = c.breach_until;
        // An old owner and key are set in every case, so that a cleared value, a replaced one and
        // an untouched one can be told apart.
        g.owner_user_id = "old";
        g.breach_key = "old_key";
        s.groups["g"] = g;
        EXPECT_EQ(promote_pending_breach(case_slot, "g"), c.promoted) << c.name;
        const GroupLock& after = s.groups.at("g");
        EXPECT_EQ(after.breach_release_at, c.release) << c.name;
        EXPECT_EQ(after.owner_user_id, c.owner) << c.name;
        EXPECT_EQ(after.breach_key, c.key) << c.name;
        EXPECT_FALSE(after.pending_breach_release_at || after.pending_breach_key || after.pending_owner_user_id)
            << c.name;
        // The relay is built from the lock after promotion, not from the pending fields. In the
        // second case that is weekly for "old", although daily for "u1" was pending.
        const Relay relay = c.promoted ? Relay{c.release, c.owner, "g", c.key} : Relay{};
        EXPECT_EQ(relay_of(s), relay) << c.name;
    }
    // Asking for an unknown group must not add it to the map.
    EXPECT_EQ(promote_pending_breach(slot, "missing"), false);
    EXPECT_TRUE(state.groups.empty());
}

TEST_F(GroupLocks, ScheduleLocks) {
    // Noon Eastern, one hour after now and well before daily, so a schedule release cannot be
    // mistaken for a breach release.
    const UnixSeconds window_end = utc(2026, 3, 11, 16);
    GroupLock with_breach;
    with_breach.breach_release_at = daily;
    with_breach.breach_key = "daily_loss";
    with_breach.owner_user_id = "other";
    GroupLock schedule_suppressed;
    schedule_suppressed.suppressed_breach_keys = {"schedule"};
    schedule_suppressed.unlock_override_until = daily;
    // No window will name this group. Its release is still a minute ahead, so reaching the end is
    // not what lifts the lock; it differs from a group that keeps its lock by the suppressed
    // schedule key.
    GroupLock left_window;
    left_window.schedule_locked = true;
    left_window.schedule_release_at = now + 60;
    left_window.schedule_reason = "schedule";
    left_window.suppressed_breach_keys = {"schedule"};
    left_window.unlock_override_breach_key = "schedule";
    left_window.unlock_override_until = daily;
    // A second suppressed key stays behind when "schedule" is dropped, and so the override's end
    // must stay too.
    GroupLock left_keeping_key = left_window;
    left_keeping_key.suppressed_breach_keys = {"daily_loss", "schedule"};
    // Already locked with the same end and reason as the window below, so applying that window
    // changes nothing here.
    GroupLock others_schedule;
    others_schedule.schedule_locked = true;
    others_schedule.schedule_release_at = window_end;
    others_schedule.schedule_reason = "schedule";
    others_schedule.breach_key = "schedule";
    others_schedule.owner_user_id = "other";

    state.groups = {{"breached", with_breach},
                    {"suppressed", schedule_suppressed},
                    {"left", left_window},
                    {"left-keeping", left_keeping_key},
                    {"others-schedule", others_schedule}};
    // Each window gives a reason and an end for one group. The two groups whose names begin with
    // "left" are absent on purpose.
    const ScheduleWindows windows{{"breached", {"schedule", window_end}},
                                  {"new", {"cooldown", window_end}},
                                  {"suppressed", {"schedule", window_end}},
                                  {"others-schedule", {"schedule", window_end}}};
    ASSERT_TRUE(apply_schedule_locks(slot, windows, now, "me"));
    EXPECT_EQ(state.groups.at("others-schedule").owner_user_id, "other") << "a running schedule lock keeps its owner";

    const GroupLock& breached = state.groups.at("breached");
    EXPECT_TRUE(breached.schedule_locked);
    EXPECT_EQ(breached.breach_key, "daily_loss") << "an existing breach record keeps its key";
    EXPECT_EQ(breached.owner_user_id, "other");
    EXPECT_EQ(breached.schedule_release_at, window_end);

    const GroupLock& fresh = state.groups.at("new");
    EXPECT_TRUE(fresh.schedule_locked);
    // The key is "schedule" even though the window's reason is "cooldown"; the reason is kept in
    // its own field.
    EXPECT_EQ(fresh.breach_key, "schedule");
    EXPECT_EQ(fresh.owner_user_id, "me");
    EXPECT_EQ(fresh.schedule_reason, "cooldown");

    const GroupLock& suppressed = state.groups.at("suppressed");
    // The window is open, yet the suppressed key keeps the group unlocked and without a release or
    // a reason.
    EXPECT_FALSE(suppressed.schedule_locked || suppressed.schedule_release_at || suppressed.schedule_reason);

    const GroupLock& left = state.groups.at("left");
    EXPECT_FALSE(left.schedule_locked || left.schedule_release_at || left.schedule_reason);
    EXPECT_TRUE(left.suppressed_breach_keys.empty());
    EXPECT_FALSE(left.unlock_override_breach_key || left.unlock_override_until);
    const GroupLock& kept = state.groups.at("left-keeping");
    EXPECT_EQ(kept.suppressed_breach_keys, Keys{"daily_loss"});
    EXPECT_EQ(kept.unlock_override_until, daily) << "a suppressed key remains";

    // Both new schedule locks end together; each owner is owed its own.
    EXPECT_EQ(state.cloud_relays_owed, (std::map<std::string, OwedRelay>{{"me", {window_end, "new", "cooldown"}},
                                                                         {"other", {window_end, "breached", "schedule"}}}));

    // The owed relays are emptied first, so whatever appears after the repeated call was added by
    // it.
    set_relay(state, {});
    ASSERT_TRUE(apply_schedule_locks(slot, windows, now, "me"));
    EXPECT_EQ(relay_of(state), Relay{}) << "same window end and reason relay nothing";

    // Only "new" is named now, with the same end as before, and its reason goes from "cooldown" to
    // "schedule". That alone is enough to owe a relay again.
    ASSERT_TRUE(apply_schedule_locks(slot, {{"new", {"schedule", window_end}}}, now, "me"));
    EXPECT_EQ(relay_of(state), (Relay{window_end, "me", "new", "schedule"})) << "a changed reason relays";
    // A window that closed before its end was reached (the clock was set
    // back) keeps its lock; at its end the lock lifts.
    EXPECT_TRUE(state.groups.at("breached").schedule_locked) << "a group no longer named keeps its lock until its end";
    // The time passed in equals the release of "breached", so a lock ends at its release and not
    // one second later. The end of "new" moves on by a minute, which leaves that group named.
    ASSERT_TRUE(apply_schedule_locks(slot, {{"new", {"schedule", window_end + 60}}}, window_end, "me"));
    EXPECT_FALSE(state.groups.at("breached").schedule_locked) << "a group no longer named is released at its end";
}

TEST_F(GroupLocks, ObservedBreachKeysEndSuppressions) {
    struct Case {
        std::string name;
        Keys suppressed;
        std::optional<std::string> override_key;
        Keys observed_before;
        Keys reported;
        bool changed;
        Keys suppressed_after;
        std::optional<std::string> override_after;
        bool override_until_kept;
    };
    // A suppressed or override key that is no longer reported goes, except "schedule", which no
    // rule reports. The override's end is cleared once no suppressed key and no override key are
    // left. In the first case "daily_loss" goes and "schedule" remains, so the end stays; in the
    // second nothing remains, so it goes.
    const std::vector<Case> cases{
        {"nothing breached: schedule stays, the rule key goes", {"daily_loss", "schedule"}, "daily_loss", {}, {}, true,
         {"schedule"}, std::nullopt, true},
        {"override cleared once both are empty", {"daily_loss"}, "daily_loss", {"daily_loss"}, {}, true, {},
         std::nullopt, false},
        {"still breached: kept", {"daily_loss"}, "daily_loss", {"daily_loss"}, {"daily_loss", "daily_loss"}, false,
         {"daily_loss"}, "daily_loss", true},
        {"schedule override key kept", {}, "schedule", {}, {}, false, {}, "schedule", true},
        {"new observation sorted", {}, std::nullopt, {}, {"max_trades", "daily_loss"}, true, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        GroupLock g;
        g.suppressed_breach_keys = c.suppressed;
        g.unlock_override_breach_key = c.override_key;
        g.unlock_override_until = daily;
        g.observed_active_breach_keys = c.observed_before;
        s.groups["g"] = g;
        EXPECT_EQ(update_observed_breach_keys(case_slot, "g", c.reported), c.changed) << c.name;
        const GroupLock& after = s.groups.at("g");
        EXPECT_EQ(after.suppressed_breach_keys, c.suppressed_after) << c.name;
        EXPECT_EQ(after.unlock_override_breach_key, c.override_after) << c.name;
        EXPECT_EQ(after.unlock_override_until.has_value(), c.override_until_kept) << c.name;
        // The observed keys are stored sorted and without duplicates. That is why "daily_loss"
        // reported twice equals the one stored before and counts as no change.
        Keys sorted = c.reported;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(after.observed_active_breach_keys, sorted) << c.name;
        // A call that changes nothing must not write the state file. The file is removed after
        // each case to keep the next check honest.
        EXPECT_EQ(std::filesystem::exists(env.state_file()), c.changed) << c.name;
        std::filesystem::remove(env.state_file());
    }
    EXPECT_EQ(update_observed_breach_keys(slot, "missing", {"daily_loss"}), false);
}

// Indexing a map with operator[] would insert an empty group, so these queries have to look the
// name up without adding it.
TEST_F(GroupLocks, QueriesOnAMissingGroupCreateNothing) {
    EXPECT_FALSE(breach_key_suppressed(state, "g", "daily_loss"));
    EXPECT_FALSE(breach_lock_active(state, "g"));
    EXPECT_FALSE(pending_breach_active(state, "g"));
    EXPECT_EQ(group_breach_key(state, "g"), std::nullopt);
    EXPECT_FALSE(group_lock_engaged(state, "g"));
    EXPECT_TRUE(state.groups.empty());
}

TEST_F(GroupLocks, Queries) {
    GroupLock g;
    // The two times sit on either side of the boundary: a release one second ahead still locks,
    // while an override that ends exactly at now no longer suppresses its key.
    g.breach_release_at = now + 1;
    g.breach_key = "max_trades";
    g.unlock_override_until = now;
    g.unlock_override_breach_key = "daily_loss";
    g.suppressed_breach_keys = {"psi_below"};
    g.ninja_blocked = true;
    state.groups["g"] = g;
    EXPECT_TRUE(breach_lock_active(state, "g"));
    EXPECT_TRUE(breach_key_suppressed(state, "g", "psi_below"));
    EXPECT_FALSE(breach_key_suppressed(state, "g", "daily_loss")) << "the override ended now";
    EXPECT_EQ(group_breach_key(state, "g"), "max_trades");
    EXPECT_TRUE(group_lock_engaged(state, "g"));

    struct Case {
        bool locked;
        std::optional<std::string> until;
        bool active;
    };
    // A cloud lock ends only at a time that can be read and has been reached. With no end, or with
    // text that is not a time, it stays active. Since now is 15:00:00 UTC, an end at 15:00:01
    // still holds and one at 15:00:00 has passed.
    for (const Case& c : std::vector<Case>{{false, std::nullopt, false},
                                           {true, std::nullopt, true},
                                           {true, "not a time", true},
                                           {true, "2026-03-11T15:00:01Z", true},
                                           {true, "2026-03-11T15:00:00Z", false}}) {
        state.cloud_locked = c.locked;
        state.cloud_until = c.until;
        EXPECT_EQ(cloud_lock_active(state), c.active) << c.until.value_or("(none)");
    }
}

}  // namespace
}  // namespace vb
