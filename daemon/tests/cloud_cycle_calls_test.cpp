#include "cloud_auth/cloud_cycle_calls.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vb {
namespace {

// Processes that send sign-ins. Only the installed app's run its executable
// as the desktop user; `app_file` runs it too, with code of its own.
constexpr Caller app{100};
constexpr Caller flooder{200};
constexpr Caller installed_app{300, true};
constexpr Caller app_file{301, true};

CloudAuth account(const std::string& user, const std::string& token = "") {
    return CloudAuth{"https://api.test", token.empty() ? "jwt-" + user : token, user, {}, "dev-1"};
}

std::vector<std::string> tokens(const std::vector<CycleCall>& calls) {
    std::vector<std::string> taken;
    for (const CycleCall& call : calls) taken.push_back(call.auth.access_token);
    return taken;
}

std::vector<std::string> users(const std::vector<CloudAuth>& accounts) {
    std::vector<std::string> named;
    for (const CloudAuth& auth : accounts) named.push_back(auth.user_id);
    return named;
}

TEST(CloudCycleCalls, ACallWaitsUntilTheCloudAnswersIt) {
    CloudCycleCalls cycles;
    const auto seen = cycles.calls().current();
    cycles.call(account("a", "a-1"), app);
    cycles.call(account("b", "b-1"), app);
    EXPECT_NE(cycles.calls().current(), seen) << "a waiting task wakes";
    EXPECT_EQ(tokens(cycles.waiting()), (std::vector<std::string>{"a-1", "b-1"}));
    EXPECT_EQ(tokens(cycles.waiting()), (std::vector<std::string>{"a-1", "b-1"})) << "unanswered, they wait on";

    cycles.accepted(CycleCall{account("a", "a-1"), app});
    cycles.refused(account("b", "b-1"));
    EXPECT_TRUE(cycles.waiting().empty());
    cycles.call(account("b", "b-1"), app);
    EXPECT_TRUE(cycles.waiting().empty()) << "a refused token asks for nothing";
    EXPECT_TRUE(cycles.was_refused("b-1"));
    EXPECT_FALSE(cycles.was_refused("a-1"));
}

TEST(CloudCycleCalls, EveryAcceptedAccountIsWatchedUntilItsTokenIsRefused) {
    CloudCycleCalls cycles;
    EXPECT_FALSE(cycles.in_force());
    EXPECT_TRUE(cycles.accepted(CycleCall{account("a", "a-1"), app}));
    EXPECT_TRUE(cycles.accepted(CycleCall{account("b", "b-1"), flooder}));
    EXPECT_FALSE(cycles.accepted(account("b", "b-1"))) << "the one in force accepted again changes nothing";
    EXPECT_EQ(users(cycles.watched()), (std::vector<std::string>{"a", "b"})) << "a later account adds to the earlier";
    EXPECT_EQ(cycles.in_force()->user_id, "b");

    EXPECT_FALSE(cycles.refused(account("a", "made-up"))) << "a made-up token of the account changes nothing";
    EXPECT_EQ(users(cycles.watched()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(cycles.refused(account("b", "b-1")));
    EXPECT_EQ(users(cycles.watched()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(cycles.in_force()->access_token, "a-1") << "the earlier account's sign-in has not ended";
    EXPECT_TRUE(cycles.refused(account("a", "a-1")));
    EXPECT_FALSE(cycles.in_force());
}

TEST(CloudCycleCalls, StoredAccountsAreWatchedFromTheStart) {
    CloudCycleCalls cycles(AcceptedAccounts({account("a", "a-1"), account("b", "b-1"), account("a", "a-2")}));
    EXPECT_EQ(users(cycles.watched()), (std::vector<std::string>{"b", "a"})) << "one per account, latest last";
    EXPECT_EQ(cycles.watched().back().access_token, "a-2");
}

TEST(AcceptedAccounts, TheAccountAcceptedLongestAgoGivesWayBeyondTheBound) {
    AcceptedAccounts accounts;
    for (std::size_t i = 0; i <= AcceptedAccounts::most; ++i) accounts.accept(account("u" + std::to_string(i)));
    ASSERT_EQ(accounts.all().size(), AcceptedAccounts::most);
    EXPECT_EQ(accounts.all().front().user_id, "u1");
    accounts.accept(account("u1", "u1-refreshed"));
    EXPECT_EQ(accounts.all().back().access_token, "u1-refreshed") << "accepted again, it is the latest";
    accounts.accept(account("new"));
    EXPECT_EQ(accounts.all().front().user_id, "u3");
}

// What one called cycle tries, after a run of calls, refusals and
// acceptances: no call ever takes a waiting call's place.
struct Step {
    enum Kind { call, refuse, accept } kind;
    std::string user;  // none: each token is an account of its own
    std::string token;
    Caller caller;
    int times = 1;  // the token gets "-1", "-2", ... when more than once
    // Who makes a step taken more than once: `caller` each time, or a process
    // started for each (ranked as `caller` is), with tokens that differ or
    // with the same one.
    enum Each { same_caller, new_process, new_process_same_token } each = same_caller;
};

struct PlacesCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> taken;
};

void PrintTo(const PlacesCase& places, std::ostream* out) { *out << places.name; }

class CloudCycleCallPlaces : public testing::TestWithParam<PlacesCase> {};

TEST_P(CloudCycleCallPlaces, TriesTheCallsThatFoundAPlace) {
    CloudCycleCalls cycles;
    std::uint32_t started = 1000;
    for (const Step& step : GetParam().steps) {
        for (int n = 1; n <= step.times; ++n) {
            const bool same_token = step.times == 1 || step.each == Step::new_process_same_token;
            const std::string token = same_token ? step.token : step.token + "-" + std::to_string(n);
            const CloudAuth auth = account(step.user.empty() ? token : step.user, token);
            const Caller caller =
                step.each == Step::same_caller ? step.caller : Caller{started++, step.caller.installed_app};
            if (step.kind == Step::call) cycles.call(auth, caller);
            if (step.kind == Step::refuse) cycles.refused(auth);
            if (step.kind == Step::accept) cycles.accepted(CycleCall{auth, caller});
        }
    }
    EXPECT_EQ(tokens(cycles.waiting()), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    CloudCycleCalls, CloudCycleCallPlaces,
    testing::Values(
        PlacesCase{"the_app_files_flood_never_displaces_the_apps_waiting_sign_in",
                   {{Step::call, "a", "first", installed_app},
                    {Step::call, "a", "made-up", app_file, 50},
                    {Step::call, "b", "honest", app_file, 50}},
                   {"first", "made-up-1", "honest-1"}},
        PlacesCase{"the_apps_first_sign_in_finds_a_place_beside_the_app_files_flood",
                   {{Step::call, "a", "made-up", app_file, 50},
                    {Step::call, "b", "honest", app_file},
                    {Step::call, "a", "first", installed_app},
                    {Step::call, "a", "made-up-late", app_file, 50}},
                   {"made-up-1", "honest", "first"}},
        PlacesCase{"a_process_holds_one_place_for_an_account_and_two_in_all",
                   {{Step::call, "a", "a-1", app},
                    {Step::call, "a", "a-2", app},
                    {Step::call, "", "x", flooder, 10}},
                   {"a-1", "x-1", "x-2"}},
        PlacesCase{"a_full_rank_takes_no_more_and_gives_up_none",
                   {{Step::call, "", "made-up", flooder, 5, Step::new_process},
                    {Step::call, "a", "first", app},
                    {Step::call, "", "made-up-late", flooder, 5, Step::new_process}},
                   {"made-up-1", "made-up-2", "made-up-3", "made-up-4"}},
        PlacesCase{"a_refused_call_frees_its_place",
                   {{Step::call, "", "made-up", flooder, 4, Step::new_process},
                    {Step::refuse, "", "made-up-2", flooder},
                    {Step::call, "a", "first", app}},
                   {"made-up-1", "made-up-3", "made-up-4", "first"}},
        PlacesCase{"new_processes_of_others_never_take_the_apps_places",
                   {{Step::call, "a", "made-up", flooder, 50, Step::new_process},
                    {Step::call, "a", "first", installed_app}},
                   {"first", "made-up-1", "made-up-2", "made-up-3", "made-up-4"}},
        PlacesCase{"an_accepted_callers_refreshed_token_finds_its_place_whatever_the_others",
                   {{Step::accept, "a", "old", app},
                    {Step::call, "a", "made-up", flooder, 50, Step::new_process},
                    {Step::call, "a", "refreshed", app}},
                   {"refreshed", "made-up-1", "made-up-2", "made-up-3", "made-up-4"}},
        PlacesCase{"a_token_from_any_number_of_processes_holds_one_place",
                   {{Step::call, "b", "honest", flooder, 50, Step::new_process_same_token},
                    {Step::call, "a", "first", app}},
                   {"honest", "first"}},
        PlacesCase{"another_accounts_acceptances_leave_an_accounts_last_caller_known",
                   {{Step::accept, "a", "old", app},
                    {Step::accept, "b", "honest", flooder, 20, Step::new_process_same_token},
                    {Step::call, "a", "made-up", flooder, 50, Step::new_process},
                    {Step::call, "a", "refreshed", app}},
                   {"refreshed", "made-up-1", "made-up-2", "made-up-3", "made-up-4"}},
        PlacesCase{"a_caller_unknown_to_the_system_is_one_caller",
                   {{Step::call, "a", "first", {}}, {Step::call, "a", "later", {}}},
                   {"first"}}),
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
