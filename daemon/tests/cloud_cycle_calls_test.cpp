#include "cloud_auth/cloud_cycle_calls.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vb {
namespace {

CloudAuth account(const std::string& user, const std::string& token = "") {
    return CloudAuth{"https://api.test", token.empty() ? "jwt-" + user : token, user, {}, "dev-1"};
}

std::vector<std::string> tokens(const std::vector<CloudAuth>& calls) {
    std::vector<std::string> taken;
    for (const CloudAuth& call : calls) taken.push_back(call.access_token);
    return taken;
}

TEST(CloudCycleCalls, EachAccountsLatestCallIsTaken) {
    CloudCycleCalls cycles;
    EXPECT_TRUE(cycles.take().empty());
    const auto seen = cycles.calls().current();
    cycles.call(account("a", "a-1"));
    cycles.call(account("b"));
    cycles.call(account("a", "a-2"));
    EXPECT_NE(cycles.calls().current(), seen) << "a waiting task wakes";
    EXPECT_EQ(tokens(cycles.take()), (std::vector<std::string>{"jwt-b", "a-2"})) << "not only the latest of all";
    EXPECT_TRUE(cycles.take().empty());
}

TEST(CloudCycleCalls, ARefusedSignInDisplacesNothingAndIsNotInForce) {
    CloudCycleCalls cycles;
    EXPECT_FALSE(cycles.in_force());
    cycles.accepted(account("a", "app"));
    cycles.refused(account("a", "made-up"));
    ASSERT_TRUE(cycles.in_force());
    EXPECT_EQ(cycles.in_force()->access_token, "app");
    EXPECT_TRUE(cycles.was_refused("made-up"));
    EXPECT_FALSE(cycles.was_refused("app"));

    cycles.accepted(account("b"));
    EXPECT_EQ(cycles.in_force()->user_id, "b") << "a newer sign-in that worked";
    cycles.refused(account("b"));
    EXPECT_FALSE(cycles.in_force()) << "the cloud no longer takes the token in force";
}

TEST(CloudCycleCalls, AFloodOfUnknownAccountsLeavesAKnownAccountsCallInPlace) {
    CloudCycleCalls cycles;
    cycles.accepted(account("app-user"));
    cycles.call(account("app-user", "app"));
    for (int i = 0; i < 50; ++i) cycles.call(account("made-up-" + std::to_string(i)));
    const auto taken = cycles.take();
    ASSERT_EQ(taken.size(), 1 + CloudCycleCalls::other_accounts);
    EXPECT_EQ(taken.front().access_token, "app") << "the known account's call comes first";
    EXPECT_EQ(taken.back().user_id, "made-up-49");

    // A call that did not reach the cloud waits again, unless its account called since.
    cycles.call_again(taken.front());
    EXPECT_EQ(tokens(cycles.take()), (std::vector<std::string>{"app"}));
    cycles.call(account("app-user", "app-2"));
    cycles.call_again(account("app-user", "app"));
    EXPECT_EQ(tokens(cycles.take()), (std::vector<std::string>{"app-2"}));
}

}  // namespace
}  // namespace vb
