/*
 * Checks how a cloud lock document is judged against what this device itself relayed: whether an
 * account lock is its own, whether its id is used by another device, and whether a Tradovate group
 * lock has to wait for flat. Small builders make the two sides of the comparison, a StateSlot
 * holding a relay still owed or one the cloud has shown, and a CloudLock carrying a source id and
 * an end. The tests then pair them, changing one property at a time so that a failing case points
 * at the comparison that broke.
 */
#include "layers/own_locks.hpp"

#include <gtest/gtest.h>

#include "test_time.hpp"

namespace vb {
namespace {

// 22:00 UTC. Document ends of 22:00:30 and 22:01:00 below still count as this lock, while 21:00
// and 23:00 do not.
const UnixSeconds relayed_end = test::utc(2026, 12, 16, 22);
const Owner user = std::string("user-1");

// 21:00 UTC, so the relayed lock is still running. The document that ends "an hour sooner" ends at
// exactly this moment.
const UnixSeconds now = relayed_end - 3600;

// Owed to the user's cloud, or shown by it already.
StateSlot relayed_account_lock(bool shown = false) {
    // Both records are keyed by user id, which is why asking for user-2 finds neither.
    StateSlot slot;
    if (shown) {
        slot.account_locks_shown["user-1"] = relayed_end;
    } else {
        // The empty second field makes this a relay of the account lock; owed_group_relay puts a
        // group name there.
        slot.enforcement.cloud_relays_owed["user-1"] = OwedRelay{relayed_end, std::nullopt, "manual"};
    }
    return slot;
}

// Source and end are optional because a document may leave either out, and a lock with no end must
// not pass for the relayed one.
CloudLock account_document(std::optional<std::string> source, std::optional<std::string> until, bool locked = true) {
    CloudLock document;
    document.locked = locked;
    document.sourceDevice = std::move(source);
    document.until = std::move(until);
    return document;
}

struct OwnCase {
    const char* name;
    StateSlot slot;
    CloudLock document;
    bool own;
};

// The device id alone proves nothing: the lock must be on, name this id and end close to a relay
// recorded here for this user. An end 60 seconds late is accepted, one 3600 seconds off in either
// direction is refused.
TEST(OwnLocks, AnAccountLockIsOwnOnlyWhenItIsTheOneRelayedFromHere) {
    const std::vector<OwnCase> cases{
        {"the relayed lock, a minute rounded up", relayed_account_lock(), account_document("dev-1", "2026-12-16T22:01:00Z"), true},
        {"the relayed lock to the second", relayed_account_lock(), account_document("dev-1", "2026-12-16T22:00:00Z"), true},
        {"the lock the cloud has shown", relayed_account_lock(true), account_document("dev-1", "2026-12-16T22:00:30Z"), true},
        {"this id, nothing relayed", StateSlot{}, account_document("dev-1", "2026-12-16T22:00:00Z"), false},
        {"this id, a lock an hour longer", relayed_account_lock(), account_document("dev-1", "2026-12-16T23:00:00Z"), false},
        {"this id, a lock ending an hour sooner", relayed_account_lock(), account_document("dev-1", "2026-12-16T21:00:00Z"), false},
        {"this id, no end", relayed_account_lock(), account_document("dev-1", std::nullopt), false},
        {"another id", relayed_account_lock(), account_document("phone-1", "2026-12-16T22:00:00Z"), false},
        {"unlocked", relayed_account_lock(), account_document("dev-1", "2026-12-16T22:00:00Z", false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(own_account_lock(c.slot, c.document, "dev-1", user, now), c.own);
    }
    // Two empty ids are equal as text, yet they must not make the lock own, although a matching
    // relay is owed.
    EXPECT_FALSE(own_account_lock(relayed_account_lock(), account_document("", "2026-12-16T22:00:00Z"), "", user, now));
    EXPECT_FALSE(own_account_lock(relayed_account_lock(true), account_document("dev-1", "2026-12-16T22:00:00Z"), "dev-1",
                                  std::string("user-2"), now))
        << "another user's lock was not relayed to this user";
}

// True means a lock carries this device's id without a matching relay from here. An empty document
// names nobody, so it gives false even when the slot is empty too.
TEST(OwnLocks, AnIdIsAnotherDevicesWhenALockNotRaisedHereNamesIt) {
    StateSlot owed;
    owed.enforcement.cloud_relays_owed["user-1"] = OwedRelay{relayed_end, "tradovate", "daily_loss"};
    CloudLock own_group;
    own_group.groupLocks.push_back(CloudGroupLock{"tradovate", true, "2026-12-16T22:00:00Z", 4, "daily_loss", "dev-1"});
    // The copy keeps the id, the end and the reason, so the group name alone decides between the
    // two documents.
    CloudLock other_group = own_group;
    other_group.groupLocks[0].group = "ninjatrader";

    EXPECT_FALSE(other_device_names(StateSlot{}, CloudLock{}, "dev-1", user, now)) << "an empty document";
    EXPECT_TRUE(other_device_names(StateSlot{}, account_document("dev-1", "2026-12-16T22:00:00Z"), "dev-1", user, now));
    EXPECT_FALSE(other_device_names(relayed_account_lock(), account_document("dev-1", "2026-12-16T22:00:00Z"), "dev-1", user, now));
    EXPECT_FALSE(other_device_names(owed, own_group, "dev-1", user, now)) << "the group relay owed from here";
    EXPECT_TRUE(other_device_names(owed, other_group, "dev-1", user, now)) << "a group this device never locked";
    EXPECT_TRUE(other_device_names(StateSlot{}, own_group, "dev-1", user, now)) << "nothing relayed from here";
}

// The end is required here, unlike in account_document, and the source stays optional for the lock
// that names no device.
CloudLock tradovate_document(std::string group, std::optional<std::string> source, std::string until, bool locked = true) {
    CloudLock document;
    document.groupLocks.push_back(CloudGroupLock{std::move(group), locked, std::move(until), 4, "daily_loss", std::move(source)});
    return document;
}

// The same relay as the account one but tied to a group, so a relay owed on ninjatrader cannot
// vouch for a tradovate lock.
StateSlot owed_group_relay(std::string group = "tradovate") {
    StateSlot slot;
    slot.enforcement.cloud_relays_owed["user-1"] = OwedRelay{relayed_end, std::move(group), "daily_loss"};
    return slot;
}

// The group's lock relayed from here and shown by the user's cloud, ending at `shown_until`.
StateSlot shown_group_relay(UnixSeconds shown_until) {
    // The acknowledgement sits on the group but names the user whose cloud showed it, and both
    // have to fit.
    StateSlot slot;
    slot.enforcement.groups["tradovate"].relay_acknowledged = RelayAcknowledgement{"user-1", 3, shown_until};
    return slot;
}

// The account lock ends at 23:00, two hours after the test time, so it is in force when the group
// lock arrives.
StateSlot with_account_lock(StateSlot slot) {
    slot.enforcement.cloud_locked = true;
    slot.enforcement.cloud_until = "2026-12-16T23:00:00Z";
    return slot;
}

// The block may sit on another Tradovate group than the document names: one on tradovate-demo also
// answers for a lock on tradovate-live.
StateSlot tradovate_blocked(std::string group) {
    StateSlot slot;
    slot.enforcement.groups[std::move(group)].tradovate_blocked = true;
    return slot;
}

struct GateCase {
    const char* name;
    StateSlot slot;
    CloudLock document;
    bool awaits_flat;
};

// A group lock skips the wait for four reasons: it is off, it is not Tradovate's, it was relayed
// from here, or a lock or block already holds. Otherwise it waits, including when its device is
// unknown.
TEST(OwnLocks, ATradovateGroupLockAwaitsFlatUnlessItIsTheOneRelayedFromHereOrAlreadyHolds) {
    // Half a minute past relayed_end, close enough to match a relay ending there. A lock shown
    // with an end 86400 seconds earlier does not match it.
    const std::string at_end = "2026-12-16T22:00:30Z";
    const std::vector<GateCase> cases{
        {"the phone's lock", StateSlot{}, tradovate_document("tradovate-live", "phone-1", at_end), true},
        {"a lock naming no device", StateSlot{}, tradovate_document("tradovate", std::nullopt, at_end), true},
        {"this id, nothing relayed from here", StateSlot{}, tradovate_document("tradovate", "dev-1", at_end), true},
        {"this id, the relay owed from here", owed_group_relay(), tradovate_document("tradovate", "dev-1", at_end), false},
        {"this id, the relay the cloud has shown", shown_group_relay(relayed_end),
         tradovate_document("tradovate-demo", "dev-1", at_end), false},
        {"this id, a lock an hour longer than the owed one", owed_group_relay(),
         tradovate_document("tradovate", "dev-1", "2026-12-16T23:00:00Z"), true},
        {"this id, a lock long after the one shown", shown_group_relay(relayed_end - 86400),
         tradovate_document("tradovate", "dev-1", at_end), true},
        {"this id, a relay owed on another group", owed_group_relay("ninjatrader"),
         tradovate_document("tradovate", "dev-1", at_end), true},
        {"another id, the relay owed from here", owed_group_relay(), tradovate_document("tradovate", "phone-1", at_end), true},
        {"the account lock holds already", with_account_lock(StateSlot{}), tradovate_document("tradovate", "phone-1", at_end), false},
        {"the Tradovate block holds already", tradovate_blocked("tradovate-demo"),
         tradovate_document("tradovate-live", "phone-1", at_end), false},
        {"unlocked", StateSlot{}, tradovate_document("tradovate", "phone-1", at_end, false), false},
        {"a NinjaTrader lock", StateSlot{}, tradovate_document("ninjatrader", "phone-1", at_end), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tradovate_lock_awaits_flat(c.slot, c.document, "dev-1", user, now), c.awaits_flat);
    }
    // The same slot and end as the shown-relay case that gives false; the changed user alone turns
    // the answer.
    EXPECT_TRUE(tradovate_lock_awaits_flat(shown_group_relay(relayed_end), tradovate_document("tradovate", "dev-1", at_end),
                                           "dev-1", std::string("user-2"), now))
        << "another user's cloud never showed this lock";
}

}  // namespace
}  // namespace vb
