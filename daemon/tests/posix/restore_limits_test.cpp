#include "broker_lock/restore_limits.hpp"

#include "broker_fixture.hpp"
#include "clock/trading_clock.hpp"
#include "state/broker_lock_file.hpp"
#include "test_files.hpp"

namespace vb {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

class RestoreLimits : public test::BrokerFixture {
protected:
    BrokerAccess access() { return BrokerAccess{*client, broker.rest("demo"), "TOK"}; }

    // A file with two saved limits (and one entry the restore skips).
    void save_two_limits() {
        BrokerLockState state;
        state.locked = true;
        state.all_capped = false;
        state.flatten_verified = false;
        state.prior_limits = {{"1001", {11, 5, 4}}, {"1002", {12, 3, 2}}, {"x9", {13, 1, 1}}, {"1003", {0, 1, 1}}};
        save_broker_lock(state, key);
    }

    std::string run_restore(GroupLockView view, std::vector<std::int64_t> accounts = {1001, 1002}) {
        testing::internal::CaptureStderr();
        restore_position_limits(key, view, access(), accounts, findings);
        return testing::internal::GetCapturedStderr();
    }

    const std::string key = "tradovate/alice";
    FindingRows findings;
    std::unique_ptr<http::Client> client = std::move(*http::make_client({.timeout = std::chrono::seconds{5}}));
};

TEST_F(RestoreLimits, RestoresEverySavedLimitThenClearsTheFile) {
    save_two_limits();
    broker.route("demo", "POST", "/userAccountPositionLimit/update", R"([{"json":{"id":11}},{"json":{"id":12}}])");

    EXPECT_EQ(run_restore({}), "");

    const auto log = broker.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].find("body")->as_string(),
              R"({"accountId":1001,"active":true,"id":11,"longLimit":5,"riskTimePeriodId":1,"shortLimit":4,"totalBy":"Contract"})");
    EXPECT_EQ(log[1].find("body")->as_string(),
              R"({"accountId":1002,"active":true,"id":12,"longLimit":3,"riskTimePeriodId":1,"shortLimit":2,"totalBy":"Contract"})");
    EXPECT_EQ(log[0].find("headers")->find("Authorization")->as_string(), "Bearer TOK");
    EXPECT_EQ(events(), (Events{{"broker_lock", "account 1001 cap restored to long 5 short 4"},
                                {"broker_lock", "account 1002 cap restored to long 3 short 2"}}));
    BrokerLockState cleared;
    cleared.locked = false;
    cleared.all_capped = true;
    cleared.flatten_verified = false;  // as loaded
    EXPECT_EQ(load_broker_lock(key), cleared);
    EXPECT_FALSE(broker_lock_engaged(key));
}

TEST_F(RestoreLimits, ARefusedLimitLeavesTheFileForTheNextCycle) {
    save_two_limits();
    const std::string before = test::read_all(broker_lock_path(key));
    broker.route("demo", "POST", "/userAccountPositionLimit/update", R"([{"json":{"id":11}},{"status":400,"body":"bad"}])");

    EXPECT_EQ(run_restore({}), "[broker_lock] restore account 1002 failed (will retry): status 400 Bad Request\n");
    EXPECT_EQ(events(), (Events{{"broker_lock", "account 1001 cap restored to long 5 short 4"}}));
    EXPECT_EQ(test::read_all(broker_lock_path(key)), before);
}

TEST_F(RestoreLimits, UnacceptedAnswers) {
    const std::pair<const char*, std::string> table[] = {
        {R"([{"json":{}}])", "response missing id"},
        {R"([{"json":{"id":"11"}}])", "response missing id"},
        {R"([{"json":{"id":1.5}}])", "response missing id"},
        {R"([{"status":200,"body":"ok"}])", "expected value at line 1 column 1"},
    };
    for (const auto& [answers, error] : table) {
        save_two_limits();
        broker.route("demo", "POST", "/userAccountPositionLimit/update", answers);
        EXPECT_EQ(run_restore({}), "[broker_lock] restore account 1001 failed (will retry): " + error + "\n") << answers;
        EXPECT_TRUE(broker_lock_engaged(key));
    }
}

TEST_F(RestoreLimits, LockedWithoutLimitsIsClearedWithoutARequest) {
    BrokerLockState state;
    state.locked = true;
    state.all_capped = false;
    save_broker_lock(state, key);
    EXPECT_EQ(run_restore({}), "");
    EXPECT_TRUE(broker.requests().empty());
    EXPECT_FALSE(load_broker_lock(key).locked);
    EXPECT_TRUE(load_broker_lock(key).all_capped);
}

TEST_F(RestoreLimits, WhileALockHoldsOnlyFlatnessIsRecorded) {
    save_two_limits();
    const std::string saved = test::read_all(broker_lock_path(key));

    // A block flag set: nothing at all.
    run_restore({.lock_holds = true, .layer_blocked = true});
    EXPECT_TRUE(broker.requests().empty());
    EXPECT_EQ(test::read_all(broker_lock_path(key)), saved);

    // No block flag: the observer runs and its answer is stored.
    broker.route("demo", "GET", "/position/list", R"([{"json":[]}])");
    broker.route("demo", "GET", "/order/list", R"([{"json":[]}])");
    run_restore({.lock_holds = true, .layer_blocked = false});
    EXPECT_TRUE(flatten_verified(key));
    EXPECT_EQ(test::request_lines(broker.requests()),
              (std::vector<std::string>{"GET /demo/position/list", "GET /demo/order/list?accountId=1001", "GET /demo/order/list?accountId=1002"}));
    EXPECT_EQ(load_broker_lock(key).prior_limits.size(), 4u);

    // No lock but a block flag: nothing.
    run_restore({.lock_holds = false, .layer_blocked = true});
    EXPECT_EQ(broker.requests().size(), 3u);
}

TEST_F(RestoreLimits, ExposureThatStaysOpenThroughALockIsWrittenDownOnce) {
    broker.route("demo", "GET", "/position/list", R"([{"json":[{"accountId":1001,"contractId":3,"netPos":2}]}])");
    broker.route("demo", "GET", "/order/list", R"([{"json":[]}])");
    for (int cycle = 0; cycle < 5; ++cycle) run_restore({.lock_holds = true, .layer_blocked = false});
    EXPECT_FALSE(flatten_verified(key));
    EXPECT_EQ(broker.requests().size(), 15u);  // every cycle still looks
    const Events found_open{{"flatten_failed", "tradovate/alice: observer-only mode found 1 position(s), 2 contract(s) and 0 "
                                               "working order(s); Velbrook did not modify broker state"}};
    EXPECT_EQ(events(), found_open);

    // Flat in between: the same exposure found again is written again.
    broker.route("demo", "GET", "/position/list", R"([{"json":[]},{"json":[{"accountId":1001,"contractId":3,"netPos":2}]}])");
    run_restore({.lock_holds = true, .layer_blocked = false});
    run_restore({.lock_holds = true, .layer_blocked = false});
    EXPECT_EQ(events().size(), 2u);
}

TEST(GroupLockView, BreachOrAccountLockAndTheGroupsBlockFlags) {
    const UnixSeconds now = clock_now();
    auto state_with = [&](std::optional<UnixSeconds> breach_release, bool cloud_locked, bool tradovate_blocked, bool ninja_blocked) {
        EnforcementState state;
        GroupLock& lock = state.groups["tradovate"];
        lock.breach_release_at = breach_release;
        lock.tradovate_blocked = tradovate_blocked;
        lock.ninja_blocked = ninja_blocked;
        state.cloud_locked = cloud_locked;
        return state;
    };
    struct Case {
        const char* name;
        EnforcementState state;
        bool lock_holds, layer_blocked;
    };
    const Case cases[] = {
        {"nothing", EnforcementState{}, false, false},
        {"breach lock running", state_with(now + 600, false, false, false), true, false},
        {"breach lock ended", state_with(now - 600, false, false, false), false, false},
        {"account-wide cloud lock", state_with(std::nullopt, true, false, false), true, false},
        {"Tradovate block flag", state_with(std::nullopt, false, true, false), false, true},
        {"NinjaTrader block flag", state_with(now + 600, false, false, true), true, true},
    };
    for (const auto& c : cases) {
        const GroupLockView view = group_lock_view(c.state, "tradovate");
        EXPECT_EQ(view.lock_holds, c.lock_holds) << c.name;
        EXPECT_EQ(view.layer_blocked, c.layer_blocked) << c.name;
    }
    EXPECT_FALSE(group_lock_view(state_with(now + 600, false, true, true), "tradovate-demo").layer_blocked);
}

}  // namespace
}  // namespace vb
