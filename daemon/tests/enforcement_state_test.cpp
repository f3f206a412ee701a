/*
 * Checks the questions asked of the lock state at a fixed moment: whether a lock is in force,
 * whether it already stops the trader, whether a group's release lifts the account's cloud lock,
 * and which reason a local lock reports. Most cases are tables whose rows fill a fresh state, so
 * no row sees what another one set. Times are compared with the `now` passed in, not with a clock,
 * which lets the rows test the exact second at which a lock ends.
 */
#include <gtest/gtest.h>

#include "state/enforcement_state.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// 2026-12-16 15:00:00 UTC. The date texts in the cloud lock rows below are written around this
// moment, so they must move with it.
const UnixSeconds now = test::utc(2026, 12, 16, 15);

TEST(SuppressBreachKeys, AddsDistinctKeysSortedAndSetsTheEnd) {
    GroupLock g;
    // The repeated "b" and the empty key drop out, which leaves "a" and "b" in sorted order.
    suppress_breach_keys(g, {"b", "a", "b", ""}, now + 10);
    EXPECT_EQ(g.suppressed_breach_keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g.unlock_override_until, now + 10);
    // A second call adds to the keys already there instead of replacing them, while the end is set
    // anew: "b" stays although only "a" is given, and both now run until now + 20.
    suppress_breach_keys(g, {"a"}, now + 20);
    EXPECT_EQ(g.suppressed_breach_keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g.unlock_override_until, now + 20);

    // With no usable key there is nothing to suppress, so the end set earlier is cleared, not
    // moved to now + 10. An end without keys would leave an override that covers nothing.
    GroupLock empty;
    empty.unlock_override_until = now;
    suppress_breach_keys(empty, {""}, now + 10);
    EXPECT_TRUE(empty.suppressed_breach_keys.empty());
    EXPECT_FALSE(empty.unlock_override_until);
}

// `lock_in_force` counts every lock; `lock_taken_hold` all but a pending
// breach, which still lets the trader trade.
TEST(AnyLockActive, Cases) {
    struct Case {
        const char* name;
        void (*set)(EnforcementState&);
        bool active;
        // Marks rows where a pending breach is the sole lock, the one case in which the two
        // functions must differ.
        bool only_pending = false;
    };
    const Case cases[] = {
        {"default", [](EnforcementState&) {}, false},
        {"cloud lock, no end", [](EnforcementState& s) { s.cloud_locked = true; }, true},
        {"cloud lock, end not a date",
         [](EnforcementState& s) {
             // An end that cannot be read counts as no end: the lock holds on rather than lapsing.
             s.cloud_locked = true;
             s.cloud_until = "tomorrow";
         },
         true},
        {"cloud lock ends exactly now",
         [](EnforcementState& s) {
             s.cloud_locked = true;
             s.cloud_until = "2026-12-16T15:00:00Z";
         },
         false},
        {"cloud lock ends a second later",
         [](EnforcementState& s) {
             // The offset has to be applied: 10:00:01 at -05:00 is 15:00:01 UTC, one second after
             // `now`. Compared as plain text, it would look hours past.
             s.cloud_locked = true;
             s.cloud_until = "2026-12-16T10:00:01-05:00";
         },
         true},
        {"cloud until without the flag", [](EnforcementState& s) { s.cloud_until = "2099-01-01T00:00:00Z"; }, false},
        {"breach running", [](EnforcementState& s) { s.groups["x"].breach_release_at = now + 1; }, true},
        {"breach over", [](EnforcementState& s) { s.groups["x"].breach_release_at = now; }, false},
        {"pending breach", [](EnforcementState& s) { s.groups["x"].pending_breach_release_at = now + 100; }, true, true},
        {"pending breach beside a running one",
         [](EnforcementState& s) {
             // A pending breach in one group must not hide a running one in another: "x" alone
             // would let the trader trade, "y" stops them.
             s.groups["x"].pending_breach_release_at = now + 100;
             s.groups["y"].breach_release_at = now + 100;
         },
         true},
        {"pending breach over", [](EnforcementState& s) { s.groups["x"].pending_breach_release_at = now; }, false},
        {"schedule lock running",
         [](EnforcementState& s) {
             s.groups["x"].schedule_locked = true;
             s.groups["x"].schedule_release_at = now + 60;
         },
         true},
        {"schedule lock without an end", [](EnforcementState& s) { s.groups["x"].schedule_locked = true; }, true},
        {"schedule lock over",
         [](EnforcementState& s) {
             // The flag alone does not keep the lock once its end has come. An end equal to `now`
             // is already over, as with the breach and cloud locks above.
             s.groups["x"].schedule_locked = true;
             s.groups["x"].schedule_release_at = now;
         },
         false},
        {"group cloud lock", [](EnforcementState& s) { s.groups["x"].group_cloud_locked = true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnforcementState s;
        c.set(s);
        EXPECT_EQ(lock_in_force(s, {}, now), c.active);
        // For the pending breach row this expects true && !true, so false; for the other rows both
        // functions give the same answer.
        EXPECT_EQ(lock_taken_hold(s, now), c.active && !c.only_pending);
    }
}

// A running cooldown holds the machine (the lock check and the removal count
// it) from its start; the trader is stopped only once the schedule task has
// put it on the group as its schedule lock, which waits for open positions.
TEST(AnyLockActive, ACooldownWaitingForFlatIsNoLockYet) {
    const CooldownTrackers running{{"tradovate", CooldownTracker{now + 600}}};
    EnforcementState waiting;
    // The cooldown ends 600 seconds from now, and the state has no groups at all. `lock_in_force`
    // is handed the trackers and sees it; `lock_taken_hold` gets only the state and cannot.
    EXPECT_TRUE(lock_in_force(waiting, running, now));
    EXPECT_FALSE(lock_taken_hold(waiting, now));

    EnforcementState held;
    held.groups["tradovate"].schedule_locked = true;
    held.groups["tradovate"].schedule_release_at = now + 600;
    EXPECT_TRUE(lock_taken_hold(held, now));

    const CooldownTrackers ended{{"tradovate", CooldownTracker{now}}};
    EXPECT_FALSE(lock_in_force(waiting, ended, now));
}

// A release lifts the account's lock for one group when its version is at least the lock's and its
// owner is the same. Version 8 lifts a lock of version 7, version 6 does not, so an old release
// cannot undo a newer lock. The group's own cloud lock holds whatever was released.
TEST(CloudLockActiveForGroup, ReleaseByVersionAndOwner) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> release_version;
        std::optional<std::string> release_owner;
        bool own_lock;
        bool active;
    };
    const Case cases[] = {
        {"released at the lock's version", 7, "A", false, false},
        {"released at a later version", 8, "A", false, false},
        {"released at an earlier version", 6, "A", false, true},
        {"released for another owner", 7, "B", false, true},
        {"never released", std::nullopt, "A", false, true},
        {"released but its own lock holds", 7, "A", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnforcementState s;
        // No end is set, so the lock would hold for the group in every row if nothing had been
        // released.
        s.cloud_locked = true;
        s.cloud_version = 7;
        s.cloud_lock_owner = "A";
        GroupLock& g = s.groups["tradovate"];
        g.cloud_release_version = c.release_version;
        g.cloud_release_owner_user_id = c.release_owner;
        g.group_cloud_locked = c.own_lock;
        EXPECT_EQ(cloud_lock_active_for_group(s, "tradovate", now), c.active);
        EXPECT_TRUE(cloud_lock_active_for_group(s, "unknown", now)) << "a group not in the map follows the account";
    }
    EnforcementState owners_absent;
    owners_absent.cloud_locked = true;
    owners_absent.groups["g"].cloud_release_version = 0;
    EXPECT_FALSE(cloud_lock_active_for_group(owners_absent, "g", now)) << "two absent owners are equal";
}

// The group's release must reach the version asked for and belong to the owner asked about. An
// unlock version recorded for that owner must reach it too: with the release at 5, a recorded 4
// still refuses version 5, while no record at all is no obstacle.
TEST(GroupOwnerMatches, Cases) {
    struct Case {
        const char* name;
        std::optional<std::string> owner;
        std::int64_t version;
        std::map<std::string, std::int64_t> applied;
        bool matches;
    };
    const Case cases[] = {
        {"released at the version", "A", 5, {}, true},
        {"released below the version", "A", 6, {}, false},
        {"other owner", "B", 5, {}, false},
        {"applied unlock at least the version", "A", 5, {{"A", 5}}, true},
        {"applied unlock below the version", "A", 5, {{"A", 4}}, false},
        {"absent owner looks up the empty text", std::nullopt, 5, {{"", 4}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnforcementState s;
        s.admin_unlock_versions = c.applied;
        GroupLock& g = s.groups["g"];
        g.cloud_release_version = 5;
        // In the "B" row the group stays released for "A", so asking about "B" meets a different
        // owner. In the other rows the group has the owner asked about, and just the versions
        // decide.
        g.cloud_release_owner_user_id = c.owner == std::optional<std::string>{"B"} ? std::optional<std::string>{"A"} : c.owner;
        EXPECT_EQ(group_owner_matches(s, "g", c.version, c.owner), c.matches);
    }
    EXPECT_FALSE(group_owner_matches(EnforcementState{}, "g", 0, std::nullopt)) << "no such group";
}

// The reason is sought in steps: a breach of a group with the owner asked about, then a schedule
// lock, then a relay still owed for that owner, and last the fixed text. The tests pin this order
// and where a step gives up.
TEST(LocalLockReason, Cases) {
    const UnixSeconds until = now + 600;
    struct Case {
        const char* name;
        void (*set)(EnforcementState&, UnixSeconds until);
        std::optional<std::string> owner;
        UnixSeconds until;
        std::string reason;
    };
    const Case cases[] = {
        {"nothing", [](EnforcementState&, UnixSeconds) {}, std::nullopt, until, "Desktop local lock"},
        {"breach of an unowned group",
         [](EnforcementState& s, UnixSeconds u) {
             s.groups["a"].breach_release_at = u;
             s.groups["a"].breach_key = "daily_loss";
         },
         std::nullopt, until, "daily_loss"},
        {"breach of another owner's group",
         [](EnforcementState& s, UnixSeconds u) {
             s.groups["a"].breach_release_at = u;
             s.groups["a"].breach_key = "daily_loss";
             s.groups["a"].owner_user_id = "B";
         },
         "A", until, "Desktop local lock"},
        {"first matching group without a key falls to the schedule step",
         [](EnforcementState& s, UnixSeconds u) {
             // The search for a breach stops at "a", the first group that matches, even though it
             // has no key. "max_trades" of group "b" is therefore not reported, and the schedule
             // lock of "c" gives the reason.
             s.groups["a"].breach_release_at = u;
             s.groups["b"].breach_release_at = u;
             s.groups["b"].breach_key = "max_trades";
             s.groups["c"].schedule_locked = true;
             s.groups["c"].schedule_release_at = u;
             s.groups["c"].schedule_reason = "Outside hours";
         },
         std::nullopt, until, "Outside hours"},
        {"until already passed skips the groups",
         [](EnforcementState& s, UnixSeconds u) {
             // Here `u` is `now`, as the row's own `until` is handed to the setter. The breach has
             // the same end and a key, yet the groups are passed over and the relay answers.
             s.groups["a"].breach_release_at = u;
             s.groups["a"].breach_key = "daily_loss";
             s.cloud_relays_owed[""] = {u, std::nullopt, "relayed"};
         },
         std::nullopt, now, "relayed"},
        {"owed relay of the owner",
         [](EnforcementState& s, UnixSeconds u) {
             s.cloud_relays_owed["A"] = {u, std::nullopt, "manual"};
         },
         "A", until, "manual"},
        {"owed relay of an owner, asked without one",
         [](EnforcementState& s, UnixSeconds u) {
             // A relay kept under "A" is not found when no owner is given, because an absent owner
             // looks under the empty text.
             s.cloud_relays_owed["A"] = {u, std::nullopt, "manual"};
         },
         std::nullopt, until, "Desktop local lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnforcementState s;
        c.set(s, c.until);
        EXPECT_EQ(local_lock_reason(s, now, c.owner, c.until), c.reason);
    }
}

}  // namespace
}  // namespace vb
