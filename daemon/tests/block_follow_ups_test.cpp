#include "state/block_follow_ups.hpp"

#include <gtest/gtest.h>

namespace vb {
namespace {

using Groups = std::set<std::string>;

TEST(BlockFollowUps, BlocksAddedWhileAPassRunsJoinOneNextPassAndNoneIsLost) {
    BlockFollowUps follow_ups;
    EXPECT_TRUE(follow_ups.add({"tradovate"}));  // no task yet: the caller starts one
    EXPECT_EQ(follow_ups.next_pass(), Groups{"tradovate"});

    // Two blocks while the first pass runs: no second task, one pass for both.
    EXPECT_FALSE(follow_ups.add({"ninjatrader"}));
    EXPECT_FALSE(follow_ups.add({"tradovate"}));
    EXPECT_EQ(follow_ups.next_pass(), (Groups{"ninjatrader", "tradovate"}));

    // A block with no groups still owes a pass (its relay).
    EXPECT_FALSE(follow_ups.add({}));
    EXPECT_EQ(follow_ups.next_pass(), Groups{});

    // Nothing owed: the task ends, and the next block starts a new one.
    EXPECT_EQ(follow_ups.next_pass(), std::nullopt);
    EXPECT_TRUE(follow_ups.add({"tradovate"}));
}

TEST(BlockFollowUps, AnAbandonedTaskLetsTheNextBlockStartAnother) {
    BlockFollowUps follow_ups;
    EXPECT_TRUE(follow_ups.add({"tradovate"}));
    follow_ups.abandon();
    EXPECT_TRUE(follow_ups.add({"tradovate"}));
    EXPECT_EQ(follow_ups.next_pass(), Groups{"tradovate"});
}

}  // namespace
}  // namespace vb
