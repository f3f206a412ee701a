/*
 * Checks that collecting logins from a registry gives one pair of feed key and session origin per
 * entry, and nothing for an empty registry.
 */
#include "device_sync/feed_logins.hpp"

#include <gtest/gtest.h>

namespace vb {
namespace {

TEST(CollectSessionLogins, OnePairPerEntry) {
    FeedRegistry registry;
    EXPECT_TRUE(collect_session_logins(registry).empty());
    FeedEntry adopted;
    adopted.origin = SessionOrigin::adopted;
    registry.feeds.insert_or_assign("tradovate/a", adopted);
    FeedEntry pending;
    pending.origin = SessionOrigin::local_pending;
    registry.feeds.insert_or_assign("tradovate/b", pending);
    auto logins = collect_session_logins(registry);
    // Sorted first, so the comparison does not depend on the order in which the pairs are
    // collected.
    std::sort(logins.begin(), logins.end());
    EXPECT_EQ(logins, (std::vector<std::pair<std::string, SessionOrigin>>{{"tradovate/a", SessionOrigin::adopted},
                                                                           {"tradovate/b", SessionOrigin::local_pending}}));
}

}  // namespace
}  // namespace vb
