#include "layers/cloud_locks.hpp"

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
using Text = std::optional<std::string>;

const UnixSeconds now = test::lock_test_now;
const UnixSeconds daily = utc(2026, 3, 11, 21);
const Owner none;

class CloudLocks : public test::LockStateTest {
protected:
    bool saved() const { return std::filesystem::exists(env.state_file()); }
    void forget_saved() const { std::filesystem::remove(env.state_file()); }
    GroupLock& group(const std::string& name) { return state.groups[name]; }
};

GroupLock breach_of(const Owner& owner, UnixSeconds until) {
    GroupLock g;
    g.breach_release_at = until;
    g.breach_key = "daily_loss";
    g.owner_user_id = owner;
    return g;
}

TEST_F(CloudLocks, AccountLockFollowsVersionAndOwner) {
    struct Account {
        bool locked;
        std::int64_t version;
        Owner owner;
        bool operator==(const Account&) const = default;
    };
    struct Case {
        std::string name;
        Account before;
        Account document;
        Account after;
        bool applied;
    };
    const std::vector<Case> cases{
        {"older lock of the same user ignored", {true, 5, "u1"}, {true, 4, "u1"}, {true, 5, "u1"}, false},
        {"lock of a document without user leaves an owned lock", {true, 5, "u1"}, {true, 4, none}, {true, 5, "u1"}, false},
        {"lock of another user keeps a running lock's owner and version", {true, 5, "u1"}, {true, 9, "u2"},
         {true, 5, "u1"}, false},
        {"newer lock adopted", {false, 5, none}, {true, 6, "u1"}, {true, 6, "u1"}, true},
        {"another user's later unlock makes no lock look old", {false, 50, none}, {true, 10, "u1"}, {true, 10, "u1"},
         true},
        {"unlock of another user leaves a running lock", {true, 5, "u1"}, {false, 9, "u2"}, {true, 5, "u1"}, false},
        {"unlock without owner leaves an owned lock", {true, 5, "u1"}, {false, 9, none}, {true, 5, "u1"}, false},
        {"older unlock of the locking user ignored", {true, 5, "u1"}, {false, 4, "u1"}, {true, 5, "u1"}, false},
        {"unlock at the lock's own version leaves it", {true, 5, "u1"}, {false, 5, "u1"}, {true, 5, "u1"}, false},
        {"unlock without owner at the version of a lock without owner leaves it", {true, 5, none}, {false, 5, none},
         {true, 5, none}, false},
        {"unlock of the locking user with a later version lifts it", {true, 5, "u1"}, {false, 6, "u1"}, {false, 6, none},
         true},
        {"unlock while unlocked at the same version taken", {false, 5, none}, {false, 5, none}, {false, 5, none}, true},
        {"unlock of another user while unlocked adopted at any version", {false, 5, "u1"}, {false, 2, "u2"},
         {false, 2, none}, true},
        {"lock without owner lifted by no user's unlock", {true, 5, none}, {false, 6, "u2"}, {true, 5, none}, false},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        s.cloud_locked = c.before.locked;
        s.cloud_version = c.before.version;
        s.cloud_lock_owner = c.before.owner;
        forget_saved();
        ASSERT_TRUE(apply_cloud_lock(case_slot, c.document.locked, c.document.version, "2026-03-12T00:00:00Z",
                                     c.document.owner))
            << c.name;
        EXPECT_EQ((Account{s.cloud_locked, s.cloud_version, s.cloud_lock_owner}), c.after) << c.name;
        EXPECT_EQ(s.cloud_until.has_value(), c.applied) << c.name;
        EXPECT_EQ(saved(), c.applied) << c.name;
    }
}

// Every version the device has taken from one user's cloud counts, so that
// a document cannot leap far past any of them; another user's never do.
TEST_F(CloudLocks, LastSeenVersionIsTheHighestTakenFromTheUser) {
    const Owner u1 = "u1", u2 = "u2";
    EXPECT_EQ(last_seen_cloud_version(state, u1), 0);
    state.cloud_lock_owner = u1;
    state.cloud_version = -4;
    EXPECT_EQ(last_seen_cloud_version(state, u1), 0);
    state.cloud_version = 3;
    EXPECT_EQ(last_seen_cloud_version(state, u1), 3);
    state.cloud_versions["u1"] = 5;
    EXPECT_EQ(last_seen_cloud_version(state, u1), 5);
    group("a").group_cloud_version = 7;
    group("a").group_cloud_owner_user_id = u1;
    EXPECT_EQ(last_seen_cloud_version(state, u1), 7);
    group("b").cloud_release_version = 8;
    group("b").cloud_release_owner_user_id = u1;
    EXPECT_EQ(last_seen_cloud_version(state, u1), 8);
    state.admin_unlock_versions["u1"] = 9;
    EXPECT_EQ(last_seen_cloud_version(state, u1), 9);

    // None of it is u2's; u2's own document version is.
    state.breach_release_versions["u1"] = 50;
    EXPECT_EQ(last_seen_cloud_version(state, u2), 0);
    state.cloud_versions["u2"] = 40;
    EXPECT_EQ(last_seen_cloud_version(state, u2), 40);
    EXPECT_EQ(last_seen_cloud_version(state, u1), 9);
}

TEST_F(CloudLocks, GroupLockFollowsVersionOwnerAndRelease) {
    struct Case {
        std::string name;
        GroupLock before;
        std::optional<std::int64_t> admin_version;  // of u1
        bool locked;
        std::int64_t version;
        Owner owner;
        bool locked_after;
        std::int64_t version_after;
        Owner owner_after;
        std::optional<std::int64_t> release_after;
        bool reconciled;
    };
    GroupLock released;
    released.cloud_release_version = 7;
    released.cloud_release_owner_user_id = "u1";
    GroupLock locked_by_u1;
    locked_by_u1.group_cloud_locked = true;
    locked_by_u1.group_cloud_version = 5;
    locked_by_u1.group_cloud_owner_user_id = "u1";
    GroupLock unlocked_by_u2;
    unlocked_by_u2.group_cloud_version = 50;
    unlocked_by_u2.group_cloud_owner_user_id = "u2";
    const std::vector<Case> cases{
        {"release covers the version: ignored, nothing saved", released, std::nullopt, true, 7, "u1", false, 0, none, 7,
         false},
        {"release of another user does not cover", released, std::nullopt, true, 7, "u2", true, 7, "u2", 7, true},
        {"older administrator unlock narrows the release", released, 3, true, 5, "u1", true, 5, "u1", 3, true},
        {"unlock of another user leaves the group lock", locked_by_u1, std::nullopt, false, 9, "u2", true, 5, "u1",
         std::nullopt, false},
        {"older lock of the same user ignored", locked_by_u1, std::nullopt, true, 4, "u1", true, 5, "u1", std::nullopt,
         false},
        {"unlock of the locking user keeps whose version it is", locked_by_u1, std::nullopt, false, 6, "u1", false, 6,
         "u1", std::nullopt, true},
        {"lock of another user keeps a running lock's owner and version", locked_by_u1, std::nullopt, true, 9, "u2",
         true, 5, "u1", std::nullopt, false},
        {"another user's later unlock makes no lock look old", unlocked_by_u2, std::nullopt, true, 10, "u1", true, 10,
         "u1", std::nullopt, true},
        {"unlock at the lock's own version leaves the group lock", locked_by_u1, std::nullopt, false, 5, "u1", true, 5,
         "u1", std::nullopt, false},
        {"lock without owner stores none", GroupLock{}, std::nullopt, true, 1, none, true, 1, none, std::nullopt, true},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        s.groups["tradovate"] = c.before;
        if (c.admin_version) s.admin_unlock_versions["u1"] = *c.admin_version;
        forget_saved();
        ASSERT_TRUE(apply_group_cloud_lock(case_slot, "tradovate", c.locked, c.version, std::nullopt, c.owner)) << c.name;
        const GroupLock& g = s.groups.at("tradovate");
        EXPECT_EQ(g.group_cloud_locked, c.locked_after) << c.name;
        EXPECT_EQ(g.group_cloud_version, c.version_after) << c.name;
        EXPECT_EQ(g.group_cloud_owner_user_id, c.owner_after) << c.name;
        EXPECT_EQ(g.cloud_release_version, c.release_after) << c.name;
        EXPECT_EQ(saved(), c.reconciled) << c.name;
    }
}

TEST_F(CloudLocks, HistoricalGroupLocks) {
    struct Case {
        std::string name;
        std::string member;       // where the key is released
        std::string document_group;
        std::optional<std::int64_t> release;
        Owner release_owner;
        std::optional<std::int64_t> admin_version;
        bool historical;
    };
    const std::vector<Case> cases{
        {"released in the family's demo group, release covers", "tradovate-demo", "tradovate-live", 5, "u1",
         std::nullopt, true},
        {"release below the version", "tradovate-demo", "tradovate", 4, "u1", std::nullopt, false},
        {"release of another user", "tradovate", "tradovate", 5, "u2", std::nullopt, false},
        {"no release and no administrator unlock", "ninjatrader", "ninjatrader-live", std::nullopt, none, std::nullopt,
         true},
        {"no release but an administrator unlock", "ninjatrader", "ninjatrader", std::nullopt, none, 2, false},
        {"other group stands alone", "webull", "webull", 5, "u1", std::nullopt, true},
        {"live group is not a member itself", "tradovate-live", "tradovate-live", 5, "u1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EnforcementState s;
        GroupLock g;
        g.suppressed_breach_keys = {"daily_loss"};
        g.cloud_release_version = c.release;
        g.cloud_release_owner_user_id = c.release_owner;
        s.groups[c.member] = g;
        if (c.admin_version) s.admin_unlock_versions["u1"] = *c.admin_version;
        EXPECT_EQ(is_historical_group_lock(s, c.document_group, "daily_loss", 5, "u1"), c.historical) << c.name;
        EXPECT_FALSE(is_historical_group_lock(s, c.document_group, "max_trades", 5, "u1")) << c.name;
    }
    GroupLock overriding;
    overriding.unlock_override_until = now + 1;
    overriding.unlock_override_breach_key = "max_trades";
    state.groups["tradovate"] = overriding;
    EXPECT_TRUE(is_historical_group_lock(state, "tradovate", "max_trades", 5, "u1")) << "running override";
}

TEST_F(CloudLocks, RejectingAHistoricalGroupLockRecordsTheRelease) {
    state.cloud_version = 3;
    GroupLock g;
    g.group_cloud_locked = true;
    g.group_cloud_until = "2026-03-12T00:00:00Z";
    g.group_cloud_owner_user_id = "u1";
    state.groups["tradovate"] = g;
    ASSERT_TRUE(reject_historical_group_lock(slot, "tradovate", 8, "u1"));
    EXPECT_EQ(state.cloud_version, 3) << "the account lock's own version stays";
    EXPECT_EQ(last_seen_cloud_version(state, "u1"), 8);
    EXPECT_EQ(group("tradovate").cloud_release_version, 8);
    EXPECT_EQ(group("tradovate").cloud_release_owner_user_id, "u1");
    EXPECT_FALSE(group("tradovate").group_cloud_locked || group("tradovate").group_cloud_until);

    state.admin_unlock_versions["u2"] = 6;
    group("webull").group_cloud_locked = true;
    group("webull").group_cloud_owner_user_id = "u1";
    ASSERT_TRUE(reject_historical_group_lock(slot, "webull", 2, "u2"));
    EXPECT_EQ(last_seen_cloud_version(state, "u1"), 8);
    EXPECT_EQ(last_seen_cloud_version(state, "u2"), 6);
    EXPECT_EQ(group("webull").cloud_release_version, 6) << "the user's administrator unlock version";
    EXPECT_TRUE(group("webull").group_cloud_locked) << "another user's group lock stays";
}

TEST_F(CloudLocks, ReleasingBreachLocksForACloudUnlock) {
    struct Case {
        std::string name;
        Owner breach_owner;  // of the one breach lock; "-" for no breach at all
        std::optional<RelayAcknowledgement> seen;
        Owner caller;
        std::int64_t recorded_version;  // u1's
        bool released;
        bool joined = false;             // another owner's lock joined the breach
        std::int64_t others_version = 0;  // u2's release version
    };
    const RelayAcknowledgement seen_at_3{"u1", 3, daily};
    const std::vector<Case> cases{
        {"no breach lock", "-", std::nullopt, "u1", 2, false},
        {"own breach its document showed before", "u1", seen_at_3, "u1", 2, true},
        {"own breach the cloud never showed", "u1", std::nullopt, "u1", 2, false},
        {"shown at the unlock's own version", "u1", RelayAcknowledgement{"u1", 5, daily}, "u1", 2, false},
        {"another account's document", "u1", seen_at_3, "u2", 2, false},
        {"no signed-in user", "u1", seen_at_3, none, 2, false},
        {"breach without owner ends only at its time", none, std::nullopt, "u1", 2, false},
        {"the cloud holds it for less long", "u1", RelayAcknowledgement{"u1", 3, daily - 60}, "u1", 2, false},
        {"same version released once only", "u1", seen_at_3, "u1", 5, false},
        {"a lock another owner joined ends only at its time", "u1", seen_at_3, "u1", 2, false, true},
        {"another account's release at a later version holds nothing back", "u1", seen_at_3, "u1", 2, true, false, 50},
        {"another account's release at a later version releases nothing", "u1", seen_at_3, "u2", 2, false, false, 4},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        s.breach_release_versions["u1"] = c.recorded_version;
        if (c.others_version) s.breach_release_versions["u2"] = c.others_version;
        s.cloud_relays_owed["u1"] = {daily, std::nullopt, std::nullopt};
        if (c.breach_owner != "-") {
            GroupLock g = breach_of(c.breach_owner, daily);
            g.relay_acknowledged = c.seen;
            g.other_owner_joined.set = c.joined;
            s.groups["tradovate"] = g;
        }
        EXPECT_EQ(release_breach_for_cloud_unlock(case_slot, 5, c.caller), c.released) << c.name;
        EXPECT_EQ(s.breach_release_versions.at("u1"), c.released ? 5 : c.recorded_version) << c.name;
        EXPECT_EQ(s.breach_release_versions.contains("u2") ? s.breach_release_versions.at("u2") : 0, c.others_version)
            << c.name << ": another user's release version stays";
        if (c.breach_owner != "-") {
            EXPECT_EQ(s.groups.at("tradovate").breach_release_at.has_value(), !c.released) << c.name;
            EXPECT_EQ(s.groups.at("tradovate").breach_key, "daily_loss") << c.name;
        }
        EXPECT_EQ(s.cloud_relays_owed.at("u1").until, daily) << c.name << ": an owed relay is never dropped";
    }
}

TEST_F(CloudLocks, AdministratorUnlockTargets) {
    struct Case {
        Text group;
        Keys targets;
    };
    GroupLock own_breach;
    own_breach.breach_release_at = now - 100;  // passed, still counted
    own_breach.owner_user_id = "u1";
    GroupLock foreign_schedule;
    foreign_schedule.schedule_locked = true;
    foreign_schedule.owner_user_id = "u2";
    GroupLock own_pending;
    own_pending.pending_breach_release_at = daily;
    GroupLock own_cloud;
    own_cloud.group_cloud_locked = true;
    own_cloud.group_cloud_owner_user_id = "u1";
    state.groups = {{"a", own_breach}, {"b", foreign_schedule}, {"c", own_pending}, {"d", own_cloud}, {"e", GroupLock{}}};
    const std::vector<Case> cases{
        {" Tradovate-Live ", {"tradovate", "tradovate-demo"}},
        {"NINJATRADER", {"ninjatrader", "ninjatrader-demo"}},
        {"Webull", {"webull"}},
        {std::nullopt, {"a", "c", "d"}},
    };
    for (const auto& c : cases) EXPECT_EQ(admin_unlock_targets(state, c.group, "u1"), c.targets) << c.group.value_or("-");
    EXPECT_EQ(admin_unlock_targets(state, std::nullopt, none), Keys{"c"}) << "no owner: only locks without owner";
}

TEST_F(CloudLocks, AdministratorUnlockReleasesTheUsersLocksOnce) {
    GroupLock tradovate;
    tradovate.breach_release_at = daily;
    tradovate.breach_key = "daily_loss";
    tradovate.owner_user_id = "u1";
    tradovate.observed_active_breach_keys = {"daily_loss", "max_trades"};
    tradovate.schedule_locked = true;
    tradovate.schedule_release_at = now + 600;
    tradovate.schedule_reason = "schedule";
    tradovate.relay_acknowledged = RelayAcknowledgement{"u1", 2, daily};
    GroupLock ninja;
    ninja.breach_release_at = daily;
    ninja.breach_key = "weekly_loss";
    ninja.owner_user_id = "u2";
    ninja.pending_breach_release_at = daily;
    ninja.pending_breach_key = "psi_below";
    ninja.pending_owner_user_id = "u1";
    state.groups = {{"tradovate", tradovate}, {"ninjatrader", ninja}};
    state.cloud_relays_owed["u1"] = {daily, std::nullopt, std::nullopt};
    const OverrideBreachKeys released{{"*", {"profit_target"}}, {"webull", {"max_trades"}}};

    EXPECT_EQ(apply_admin_unlock(slot, std::nullopt, 3, "u1", std::nullopt, released), true);
    EXPECT_EQ(state.admin_unlock_versions.at("u1"), 3);
    EXPECT_EQ(state.cloud_relays_owed.at("u1").until, daily) << "an owed relay stays owed";

    const GroupLock& t = group("tradovate");
    EXPECT_FALSE(t.breach_release_at || t.breach_key || t.schedule_locked || t.schedule_release_at || t.schedule_reason);
    EXPECT_EQ(t.suppressed_breach_keys, (Keys{"daily_loss", "max_trades", "profit_target", "schedule"}));
    EXPECT_EQ(t.unlock_override_breach_key, "schedule") << "the greatest released key";
    EXPECT_EQ(t.unlock_override_until, daily);
    EXPECT_EQ(t.cloud_release_version, 0);
    EXPECT_EQ(t.cloud_release_owner_user_id, "u1");

    const GroupLock& n = group("ninjatrader");
    EXPECT_EQ(n.breach_release_at, daily) << "another user's breach stays";
    EXPECT_EQ(n.owner_user_id, "u2");
    EXPECT_EQ(n.pending_breach_release_at, daily) << "a pending breach never reached the cloud";
    EXPECT_EQ(n.pending_owner_user_id, "u1");
    EXPECT_TRUE(n.suppressed_breach_keys.empty()) << "no key released beside a lock that stays";
    EXPECT_FALSE(n.unlock_override_breach_key);

    const GroupLock& w = group("webull");
    EXPECT_EQ(w.suppressed_breach_keys, (Keys{"max_trades", "profit_target"}));
    EXPECT_EQ(w.owner_user_id, "u1");
    EXPECT_FALSE(state.groups.contains("*"));

    EXPECT_EQ(apply_admin_unlock(slot, std::nullopt, 3, "u1", std::nullopt, released), false) << "same version again";

    EXPECT_FALSE(group("tradovate").relay_acknowledged) << "a lifted lock's acknowledgement goes with it";
    group("tradovate").breach_release_at = daily;
    group("tradovate").breach_key = "max_trades";
    EXPECT_EQ(apply_admin_unlock(slot, std::nullopt, 3, "u1", std::nullopt, released), false)
        << "a new lock the cloud has not shown";
    EXPECT_EQ(group("tradovate").breach_release_at, daily);
    group("tradovate").relay_acknowledged = RelayAcknowledgement{"u1", 2, daily};
    EXPECT_EQ(apply_admin_unlock(slot, std::nullopt, 3, "u1", std::nullopt, released), true)
        << "a new lock of the user, shown below the release version";
    EXPECT_FALSE(group("tradovate").breach_release_at);
}

TEST_F(CloudLocks, AdministratorUnlockLiftsOnlyLocksItsAccountsDocumentShowedBefore) {
    struct Case {
        std::string name;
        Owner owner;
        std::optional<RelayAcknowledgement> seen;
        Owner caller;
        bool released;
    };
    const std::vector<Case> cases{
        {"shown before the unlock", "u1", RelayAcknowledgement{"u1", 2, daily}, "u1", true},
        {"never shown", "u1", std::nullopt, "u1", false},
        {"shown at the unlock's version", "u1", RelayAcknowledgement{"u1", 3, daily}, "u1", false},
        {"another account's unlock", "u1", RelayAcknowledgement{"u1", 2, daily}, "u2", false},
        {"a lock without owner", none, std::nullopt, "u1", false},
    };
    for (const auto& c : cases) {
        for (const bool schedule : {false, true}) {
            StateSlot case_slot;
            GroupLock& g = case_slot.enforcement.groups["tradovate"];
            if (schedule) {
                g.schedule_locked = true;
                g.schedule_release_at = daily;
                g.schedule_reason = "schedule";
            } else {
                g = breach_of(c.owner, daily);
            }
            g.owner_user_id = c.owner;
            g.relay_acknowledged = c.seen;
            ASSERT_EQ(apply_admin_unlock(case_slot, std::nullopt, 3, c.caller, "daily_loss", {{"*", {"schedule"}}}), true)
                << c.name;
            const GroupLock& after = case_slot.enforcement.groups.at("tradovate");
            const bool held = schedule ? after.schedule_locked : after.breach_release_at.has_value();
            EXPECT_EQ(held, !c.released) << c.name << (schedule ? " (schedule)" : " (breach)");
            EXPECT_EQ(after.suppressed_breach_keys.empty(), !c.released) << c.name;
            EXPECT_EQ(apply_admin_unlock(case_slot, std::nullopt, 3, c.caller, "daily_loss", {}), false) << c.name
                << ": applied once; a lock it may not lift is not tried again";
        }
    }

    GroupLock& g = group("tradovate");
    g = breach_of("u1", daily);
    g.relay_acknowledged = RelayAcknowledgement{"u1", 2, daily};
    g.pending_breach_release_at = daily;
    g.pending_breach_key = "max_trades";
    g.pending_owner_user_id = "u1";
    ASSERT_EQ(apply_admin_unlock(slot, std::nullopt, 3, "u1", std::nullopt, {}), true);
    EXPECT_FALSE(group("tradovate").breach_release_at) << "the shown breach is lifted";
    EXPECT_EQ(group("tradovate").pending_breach_release_at, daily) << "the pending one, never shown, stays";
    EXPECT_EQ(group("tradovate").suppressed_breach_keys, Keys{"daily_loss"});
}

TEST_F(CloudLocks, AdministratorUnlockOfOneGroupUsesTheReasonKeyAndTheCloudLock) {
    state.cloud_locked = true;
    state.cloud_version = 9;
    state.cloud_lock_owner = "u1";
    GroupLock g;
    g.breach_release_at = daily;
    g.group_cloud_locked = true;
    g.group_cloud_version = 12;
    g.group_cloud_owner_user_id = "u1";
    state.groups["tradovate-demo"] = g;
    ASSERT_EQ(apply_admin_unlock(slot, "tradovate", 4, "u1", "max_trades", {}), true);
    for (const char* name : {"tradovate", "tradovate-demo"}) {
        EXPECT_EQ(group(name).cloud_release_version, 9) << name << ": the account lock's version";
        EXPECT_EQ(group(name).cloud_release_owner_user_id, "u1") << name;
    }
    EXPECT_FALSE(group("tradovate-demo").group_cloud_locked);
    EXPECT_EQ(group("tradovate-demo").breach_release_at, daily) << "a breach without owner ends at its time";
    EXPECT_TRUE(group("tradovate-demo").suppressed_breach_keys.empty());
    EXPECT_EQ(group("tradovate").suppressed_breach_keys, Keys{"max_trades"}) << "no breach key: the reason key";
}

TEST_F(CloudLocks, FailedSaveOfAnUnlockLeavesTheVersionUnrecorded) {
    state.admin_unlock_versions["u1"] = 2;
    test::write_all(env.path("not-a-folder"), "");
    ::setenv("ProgramData", env.path("not-a-folder").c_str(), 1);
    EXPECT_FALSE(apply_admin_unlock(slot, std::nullopt, 3, "u1", std::nullopt, {}));
    EXPECT_EQ(state.admin_unlock_versions.at("u1"), 2);

    state.cloud_relays_owed["u1"] = {daily, std::nullopt, "manual"};
    group("tradovate").breach_release_at = daily;
    group("tradovate").owner_user_id = "u1";
    const EnforcementState before = state;
    EXPECT_FALSE(acknowledge_cloud_relay(slot, 4, "u1"));
    EXPECT_EQ(state, before) << "neither the relay forgotten nor the acknowledgement kept";
}

TEST_F(CloudLocks, AcknowledgingTheOwedRelayMarksTheLocksItCovers) {
    ASSERT_TRUE(acknowledge_cloud_relay(slot, 4, "u1"));
    EXPECT_FALSE(saved()) << "nothing owed: no save";

    GroupLock schedule;
    schedule.schedule_locked = true;
    schedule.schedule_release_at = now + 600;
    schedule.owner_user_id = "u1";
    state.groups = {{"tradovate", breach_of("u1", daily)}, {"tradovate-demo", schedule},
                    {"ninjatrader", breach_of("u1", daily)}};
    const RelayAcknowledgement seen{"u1", 4, daily};
    using Relays = std::map<std::string, OwedRelay>;
    const OwedRelay owed{daily, "tradovate", "daily_loss"};
    const OwedRelay other{daily + 3600, std::nullopt, "manual"};
    struct Case {
        std::string name;
        void (*change)(EnforcementState&);
        Owner signed_in;
        std::vector<std::string> acknowledged;
        Relays still_owed;
    };
    const std::vector<Case> cases{
        {"the relayed group's family", [](EnforcementState&) {}, "u1", {"tradovate", "tradovate-demo"}, {}},
        {"an account-wide relay: every group", [](EnforcementState& s) { s.cloud_relays_owed["u1"].group.reset(); },
         "u1", {"ninjatrader", "tradovate", "tradovate-demo"}, {}},
        {"another account's document", [](EnforcementState&) {}, "u2", {}, {{"u1", owed}}},
        {"signed in without user", [](EnforcementState&) {}, none, {}, {{"u1", owed}}},
        {"a relay without owner",
         [](EnforcementState& s) { s.cloud_relays_owed = {{"", s.cloud_relays_owed.at("u1")}}; }, "u1", {}, {}},
        {"another owner's relay stays owed",
         [](EnforcementState& s) { s.cloud_relays_owed["u2"] = {daily + 3600, std::nullopt, "manual"}; }, "u1",
         {"tradovate", "tradovate-demo"}, {{"u2", other}}},
        {"the user's own relay goes before one latched signed out",
         [](EnforcementState& s) { s.cloud_relays_owed[""] = {daily + 3600, std::nullopt, "manual"}; }, "u1",
         {"tradovate", "tradovate-demo"}, {{"", other}}},
        {"a lock of another owner", [](EnforcementState& s) { s.groups["tradovate"].owner_user_id = "u2"; }, "u1",
         {"tradovate-demo"}, {}},
        {"a lock lasting longer than the relay",
         [](EnforcementState& s) { s.groups["tradovate"].breach_release_at = daily + 60; }, "u1", {"tradovate-demo"},
         {}},
    };
    for (const auto& c : cases) {
        StateSlot case_slot;
        EnforcementState& s = case_slot.enforcement;
        s.groups = state.groups;
        s.cloud_relays_owed = {{"u1", owed}};
        c.change(s);
        const std::size_t owed_before = s.cloud_relays_owed.size();
        forget_saved();
        ASSERT_TRUE(acknowledge_cloud_relay(case_slot, 4, c.signed_in)) << c.name;
        EXPECT_EQ(s.cloud_relays_owed, c.still_owed) << c.name;
        EXPECT_EQ(saved(), s.cloud_relays_owed.size() < owed_before) << c.name << ": saved when a relay is forgotten";
        std::vector<std::string> acknowledged;
        for (const auto& [name, g] : s.groups) {
            if (!g.relay_acknowledged) continue;
            EXPECT_EQ(*g.relay_acknowledged, seen) << c.name << ": " << name;
            acknowledged.push_back(name);
        }
        EXPECT_EQ(acknowledged, c.acknowledged) << c.name;
    }
}

TEST_F(CloudLocks, PendingRelay) {
    state.cloud_relays_owed["u1"] = {daily, "tradovate", std::nullopt};
    group("tradovate").breach_release_at = daily;
    group("tradovate").breach_key = "max_trades";
    group("tradovate").owner_user_id = "u1";
    EXPECT_EQ(pending_cloud_relay(state, now, "u1"), (PendingRelay{"max_trades", daily, "tradovate"}));
    EXPECT_EQ(pending_cloud_relay(state, now, "u2"), std::nullopt);
    EXPECT_EQ(pending_cloud_relay(state, daily, "u1"), std::nullopt);
    state.cloud_relays_owed["u1"].reason = "Daily loss limit";
    EXPECT_EQ(pending_cloud_relay(state, now, "u1"), (PendingRelay{"Daily loss limit", daily, "tradovate"}));

    // Each user is sent the own relay first, then one latched signed out.
    state.cloud_relays_owed["u2"] = {daily + 3600, "webull", "manual"};
    state.cloud_relays_owed[""] = {daily - 60, std::nullopt, "schedule"};
    EXPECT_EQ(pending_cloud_relay(state, now, "u2"), (PendingRelay{"manual", daily + 3600, "webull"}));
    EXPECT_EQ(pending_cloud_relay(state, now, "u1"), (PendingRelay{"Daily loss limit", daily, "tradovate"}));
    EXPECT_EQ(pending_cloud_relay(state, now, "u3"), (PendingRelay{"schedule", daily - 60, std::nullopt}));
    EXPECT_EQ(pending_cloud_relay(state, now, none), (PendingRelay{"schedule", daily - 60, std::nullopt}));
    EXPECT_EQ(pending_cloud_relay(state, daily - 60, "u3"), std::nullopt) << "a passed relay is owed to nobody";
}

TEST_F(CloudLocks, LocalLockSummary) {
    const std::string daily_text = *format_rfc3339_utc(daily);
    GroupLock breach;
    breach.breach_release_at = daily;
    breach.breach_key = "daily_loss";
    breach.owner_user_id = "u1";
    state.groups["a"] = breach;
    EXPECT_EQ(local_lock_summary(state, "u1"), (LocalLock{daily_text, "daily_loss", "u1", "a"}));
    EXPECT_EQ(local_lock_summary(state, "u2"), std::nullopt);
    EXPECT_EQ(local_lock_summary(state, none), std::nullopt);

    GroupLock schedule;
    schedule.schedule_locked = true;
    schedule.schedule_release_at = daily;
    schedule.schedule_reason = "schedule";
    state.groups["b"] = schedule;
    EXPECT_EQ(local_lock_summary(state, "u1"), (LocalLock{daily_text, "daily_loss", none, std::nullopt}))
        << "two groups end together and one has no owner";

    state.cloud_relays_owed["u1"] = {daily, "b", std::nullopt};
    EXPECT_EQ(local_lock_summary(state, "u1")->group, "b") << "the owed relay names the group";
    EXPECT_EQ(local_lock_summary(state, none), (LocalLock{daily_text, "schedule", none, "b"}))
        << "no owner: only the group without owner counts";

    state.cloud_relays_owed["u2"] = {daily + 3600, "c", "manual"};
    EXPECT_EQ(local_lock_summary(state, "u1")->until, daily_text) << "another user's relay is not the user's lock";
    EXPECT_EQ(local_lock_summary(state, "u2"), (LocalLock{*format_rfc3339_utc(daily + 3600), "manual", none, "c"}))
        << "the user's own relay, beside the group without owner";
}

TEST_F(CloudLocks, ActiveLockGroupsListsEveryGroup) {
    group("b").pending_breach_release_at = daily;
    group("a").unlock_override_until = daily;
    const auto statuses = active_lock_groups(state, now);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].group, "a");
    EXPECT_EQ(statuses[0].unlock_override_until, format_rfc3339_utc(daily));
    EXPECT_TRUE(statuses[1].breach_pending);
    EXPECT_FALSE(active_lock_groups(state, daily)[1].breach_pending);
}

}  // namespace
}  // namespace vb
