#include "cloud_auth/cloud_cycle_calls.hpp"

#include <gtest/gtest.h>

namespace vb {
namespace {

CloudAuth account(const char* user) { return CloudAuth{"https://api.test", std::string("jwt-") + user, user, {}}; }

TEST(CloudCycleCalls, CallsMadeBeforeATakeCollapseIntoOneForTheLatestAccount) {
    CloudCycleCalls cycles;
    EXPECT_FALSE(cycles.take());
    const auto seen = cycles.calls().current();
    cycles.call(account("a"));
    cycles.call(account("b"));
    EXPECT_NE(cycles.calls().current(), seen) << "a waiting task wakes";
    const auto taken = cycles.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->user_id, "b");
    EXPECT_EQ(taken->access_token, "jwt-b");
    EXPECT_FALSE(cycles.take()) << "one cycle for both calls";
}

}  // namespace
}  // namespace vb
