#include "enforce/manual_block_follow_up.hpp"

#include <gtest/gtest.h>

#include "data_dir_env.hpp"
#include "ipc/block_status.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_key.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

PasswordAuth session_of(const std::string& broker, bool demo) {
    return PasswordAuth{TradovateCreds{"bob", "pw", "app", "1.0", 8, "sec", "dev", demo}, broker};
}

// The reply to a block is built before the broker is asked: the blocked
// groups must not show the earlier check's "flat" while positions may be open.
TEST(ManualBlockFollowUp, TheBlockedGroupsShowNoEarlierFlatCheck) {
    test::ScratchDataDir data{"manual-block"};
    for (const PasswordAuth& auth :
         {session_of("tradovate", false), session_of("tradovate", true), session_of("ninjatrader", false)}) {
        const std::string key = session_key_for_auth(auth);
        store_session(key, auth, SessionOrigin::confirmed, "user-1");
        set_flatten_verified(key, true);  // the last check found it flat
    }

    mark_blocked_sessions_unverified({"tradovate", "ninjatrader"});

    DaemonStatus status;
    for (const char* group : {"ninjatrader", "tradovate", "tradovate-demo"}) {
        BrokerGroupStatus entry;
        entry.group = group;
        status.brokers.push_back(entry);
    }
    add_session_lock_status(status);
    EXPECT_TRUE(status.brokers[0].flatten_verified) << "no flatten starts for a NinjaTrader session: its record stays";
    EXPECT_FALSE(status.brokers[1].flatten_verified);
    EXPECT_TRUE(status.brokers[2].flatten_verified) << "a group the block does not name keeps its answer";
}

}  // namespace
}  // namespace vb
