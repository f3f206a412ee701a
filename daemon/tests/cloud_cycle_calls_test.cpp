#include "cloud_auth/cloud_cycle_calls.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vb {
namespace {

// Processes that send sign-ins: none runs the installed app but `installed_app`.
constexpr Caller app{100};
constexpr Caller flooder{200};
constexpr Caller installed_app{300, true};

CloudAuth account(const std::string& user, const std::string& token = "") {
    return CloudAuth{"https://api.test", token.empty() ? "jwt-" + user : token, user, {}, "dev-1"};
}

std::vector<std::string> tokens(const std::vector<CycleCall>& calls) {
    std::vector<std::string> taken;
    for (const CycleCall& call : calls) taken.push_back(call.auth.access_token);
    return taken;
}

TEST(CloudCycleCalls, EachAccountsLatestCallIsTaken) {
    CloudCycleCalls cycles;
    EXPECT_TRUE(cycles.take().empty());
    const auto seen = cycles.calls().current();
    cycles.call(account("a", "a-1"), app);
    cycles.call(account("b"), app);
    cycles.call(account("a", "a-2"), app);
    EXPECT_NE(cycles.calls().current(), seen) << "a waiting task wakes";
    EXPECT_EQ(tokens(cycles.take()), (std::vector<std::string>{"a-2", "jwt-b"})) << "not only the latest of all";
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
    cycles.accepted(CycleCall{account("app-user"), app});
    cycles.call(account("app-user", "app"), app);
    for (int i = 0; i < 50; ++i) cycles.call(account("made-up-" + std::to_string(i)), flooder);
    const auto taken = cycles.take();
    ASSERT_EQ(taken.size(), 1 + CloudCycleCalls::other_places);
    EXPECT_EQ(taken.front().auth.access_token, "app") << "the known account's call comes first";
    EXPECT_EQ(taken.back().auth.user_id, "made-up-49");

    // A call that did not reach the cloud waits again, unless its caller called since.
    cycles.call_again(taken.front());
    EXPECT_EQ(tokens(cycles.take()), (std::vector<std::string>{"app"}));
    cycles.call(account("app-user", "app-2"), app);
    cycles.call_again(CycleCall{account("app-user", "app"), app});
    EXPECT_EQ(tokens(cycles.take()), (std::vector<std::string>{"app-2"}));
}

// What reaches the cloud in one called cycle, after a run of calls, refusals
// and acceptances.
struct Step {
    enum Kind { call, refuse, accept } kind;
    std::string user;  // none: each token is an account of its own
    std::string token;
    Caller caller;
    int times = 1;  // the token gets "-1", "-2", ... when more than once
    // Who makes a step taken more than once: `caller` each time, or a process
    // started for each, with tokens that differ or with the same one.
    enum Each { same_caller, new_process, new_process_same_token } each = same_caller;
};

struct PlacesCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> taken;
};

void PrintTo(const PlacesCase& places, std::ostream* out) { *out << places.name; }

class CloudCycleCallPlaces : public testing::TestWithParam<PlacesCase> {};

TEST_P(CloudCycleCallPlaces, TakesTheCallsThatKeepTheirPlace) {
    CloudCycleCalls cycles;
    std::uint32_t started = 1000;
    for (const Step& step : GetParam().steps) {
        for (int n = 1; n <= step.times; ++n) {
            const bool same_token = step.times == 1 || step.each == Step::new_process_same_token;
            const std::string token = same_token ? step.token : step.token + "-" + std::to_string(n);
            const CloudAuth auth = account(step.user.empty() ? token : step.user, token);
            const Caller caller = step.each == Step::same_caller ? step.caller : Caller{started++};
            if (step.kind == Step::call) cycles.call(auth, caller);
            if (step.kind == Step::refuse) cycles.refused(auth);
            if (step.kind == Step::accept) cycles.accepted(CycleCall{auth, caller});
        }
    }
    EXPECT_EQ(tokens(cycles.take()), GetParam().taken);
}

constexpr Caller busy_2{202}, busy_3{203}, busy_4{204}, busy_5{205};

INSTANTIATE_TEST_SUITE_P(
    CloudCycleCalls, CloudCycleCallPlaces,
    testing::Values(
        PlacesCase{"a_refreshed_token_is_tried_beside_a_flood_of_its_account",
                   {{Step::accept, "a", "old", app},
                    {Step::call, "a", "made-up", flooder, 20},
                    {Step::call, "a", "refreshed", app},
                    {Step::call, "a", "made-up-late", flooder, 20}},
                   {"refreshed", "made-up-late-20"}},
        PlacesCase{"a_first_sign_in_is_tried_beside_a_flood_of_its_account",
                   {{Step::call, "a", "made-up", flooder, 20},
                    {Step::call, "a", "first", app},
                    {Step::call, "a", "made-up-late", flooder, 20}},
                   {"made-up-late-20", "first"}},
        PlacesCase{"a_refused_token_asks_for_nothing",
                   {{Step::refuse, "a", "made-up", flooder}, {Step::call, "a", "made-up", flooder}},
                   {}},
        PlacesCase{"the_process_holding_the_most_places_gives_way",
                   {{Step::call, "", "x", flooder, 10},
                    {Step::call, "a", "first", app},
                    {Step::call, "", "y", flooder, 10}},
                   {"x-1", "x-2", "first", "y-10"}},
        PlacesCase{"busy_processes_give_way_to_a_call_made_once",
                   {{Step::call, "a", "b2", busy_2, 3},
                    {Step::call, "a", "b3", busy_3, 3},
                    {Step::call, "a", "b4", busy_4, 3},
                    {Step::call, "a", "b5", busy_5, 3},
                    {Step::call, "a", "first", app},
                    {Step::call, "a", "c2", busy_2},
                    {Step::call, "a", "c3", busy_3},
                    {Step::call, "a", "c4", busy_4},
                    {Step::call, "a", "c5", busy_5}},
                   {"c2", "c3", "first", "c5"}},
        PlacesCase{"an_accepted_callers_place_is_kept_whatever_the_others",
                   {{Step::accept, "a", "old", app},
                    {Step::call, "a", "refreshed", app, 3},
                    {Step::call, "a", "b2", busy_2},
                    {Step::call, "a", "b3", busy_3},
                    {Step::call, "a", "b4", busy_4},
                    {Step::call, "a", "b5", busy_5},
                    {Step::call, "a", "c2", flooder}},
                   {"refreshed-3", "b2", "b3", "b4", "c2"}},
        PlacesCase{"the_apps_first_sign_in_is_tried_whatever_new_processes_send",
                   {{Step::call, "a", "made-up", {}, 50, Step::new_process},
                    {Step::call, "a", "first", installed_app},
                    {Step::call, "a", "made-up-late", {}, 50, Step::new_process}},
                   {"first", "made-up-1", "made-up-2", "made-up-3", "made-up-late-50"}},
        PlacesCase{"the_apps_calls_give_way_only_to_the_apps",
                   {{Step::call, "", "app", installed_app, 5},
                    {Step::call, "a", "made-up", {}, 50, Step::new_process},
                    {Step::call, "", "app-5", installed_app}},
                   {"app-2", "app-3", "app-4", "app-5", "made-up-1", "made-up-2", "made-up-3", "made-up-50"}},
        PlacesCase{"a_token_from_any_number_of_processes_holds_one_place",
                   {{Step::call, "b", "honest", {}, 50, Step::new_process_same_token},
                    {Step::call, "a", "first", app},
                    {Step::call, "b", "honest", {}, 50, Step::new_process_same_token}},
                   {"honest", "first"}},
        PlacesCase{"another_accounts_acceptances_leave_an_accounts_last_caller_known",
                   {{Step::accept, "a", "old", app},
                    {Step::accept, "b", "honest", {}, 20, Step::new_process_same_token},
                    {Step::call, "a", "made-up", {}, 50, Step::new_process},
                    {Step::call, "a", "refreshed", app},
                    {Step::call, "a", "made-up-late", {}, 50, Step::new_process}},
                   {"refreshed", "made-up-1", "made-up-2", "made-up-3", "made-up-late-50"}},
        PlacesCase{"a_caller_unknown_to_the_system_is_one_caller",
                   {{Step::call, "a", "first", {}}, {Step::call, "a", "later", {}}},
                   {"later"}}),
    [](const testing::TestParamInfo<PlacesCase>& info) { return std::string(info.param.name); });

TEST(CloudCycleCalls, RefusalsAreRememberedUpToTheBound) {
    CloudCycleCalls cycles;
    for (std::size_t i = 0; i <= CloudCycleCalls::remembered_refusals; ++i) cycles.refused(account("a", std::to_string(i)));
    EXPECT_FALSE(cycles.was_refused("0")) << "the oldest is forgotten";
    EXPECT_TRUE(cycles.was_refused("1"));
    EXPECT_TRUE(cycles.was_refused(std::to_string(CloudCycleCalls::remembered_refusals)));
}

}  // namespace
}  // namespace vb
