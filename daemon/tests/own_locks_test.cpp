#include "layers/own_locks.hpp"

#include <gtest/gtest.h>

#include "test_time.hpp"

namespace vb {
namespace {

const UnixSeconds relayed_end = test::utc(2026, 12, 16, 22);
const Owner user = std::string("user-1");

const UnixSeconds now = relayed_end - 3600;

// Owed to the user's cloud, or shown by it already.
StateSlot relayed_account_lock(bool shown = false) {
    StateSlot slot;
    if (shown) {
        slot.account_locks_shown["user-1"] = relayed_end;
    } else {
        slot.enforcement.cloud_relays_owed["user-1"] = OwedRelay{relayed_end, std::nullopt, "manual"};
    }
    return slot;
}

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
    EXPECT_FALSE(own_account_lock(relayed_account_lock(), account_document("", "2026-12-16T22:00:00Z"), "", user, now));
    EXPECT_FALSE(own_account_lock(relayed_account_lock(true), account_document("dev-1", "2026-12-16T22:00:00Z"), "dev-1",
                                  std::string("user-2"), now))
        << "another user's lock was not relayed to this user";
}

TEST(OwnLocks, AnIdIsAnotherDevicesWhenALockNotRaisedHereNamesIt) {
    StateSlot owed;
    owed.enforcement.cloud_relays_owed["user-1"] = OwedRelay{relayed_end, "tradovate", "daily_loss"};
    CloudLock own_group;
    own_group.groupLocks.push_back(CloudGroupLock{"tradovate", true, "2026-12-16T22:00:00Z", 4, "daily_loss", "dev-1"});
    CloudLock other_group = own_group;
    other_group.groupLocks[0].group = "ninjatrader";

    EXPECT_FALSE(other_device_names(StateSlot{}, CloudLock{}, "dev-1", user, now)) << "an empty document";
    EXPECT_TRUE(other_device_names(StateSlot{}, account_document("dev-1", "2026-12-16T22:00:00Z"), "dev-1", user, now));
    EXPECT_FALSE(other_device_names(relayed_account_lock(), account_document("dev-1", "2026-12-16T22:00:00Z"), "dev-1", user, now));
    EXPECT_FALSE(other_device_names(owed, own_group, "dev-1", user, now)) << "the group relay owed from here";
    EXPECT_TRUE(other_device_names(owed, other_group, "dev-1", user, now)) << "a group this device never locked";
    EXPECT_TRUE(other_device_names(StateSlot{}, own_group, "dev-1", user, now)) << "nothing relayed from here";
}

}  // namespace
}  // namespace vb
