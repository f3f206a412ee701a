#include "flatten/pre_block_flatten.hpp"

#include "broker_fixture.hpp"
#include "flatten/flat_gates.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

Auth password(const std::string& name, bool demo = false, const std::string& broker = "tradovate") {
    return PasswordAuth{TradovateCreds{name, "pw", "app", "1.0", 8, "sec", "dev", demo}, broker};
}

class PreBlockFlatten : public test::BrokerFixture {
protected:
    // The requests the broker saw after the first `seen`.
    std::vector<std::string> lines_after(std::size_t seen) {
        const auto lines = test::request_lines(broker.requests());
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(seen, lines.size())), lines.end()};
    }
    std::shared_ptr<BrokerChecks> checks = std::make_shared<BrokerChecks>();

    // A session with one account, answered flat unless scripted otherwise.
    void script_flat(const std::string& env) {
        broker.route(env, "POST", "/auth/accesstokenrequest", R"([{"json":{"accessToken":"FRESH"}}])");
        broker.route(env, "GET", "/account/list", R"([{"json":[{"id":7,"name":"A7"},{"id":"x"}]}])");
        broker.route(env, "GET", "/position/list", R"([{"json":[]}])");
        broker.route(env, "GET", "/order/list", R"([{"json":[]}])");
    }
};

TEST_F(PreBlockFlatten, ObserverOnlySignsInListsAndObserves) {
    script_flat("demo");
    broker.route("demo", "GET", "/position/list", R"([{"json":[{"accountId":7,"contractId":3,"netPos":2}]}])");

    EXPECT_EQ(pre_block_flatten("tradovate/bob", password("bob", true), false, *checks), Exposure::open);

    const auto log = broker.requests();
    EXPECT_EQ(test::request_lines(log), (std::vector<std::string>{"POST /demo/auth/accesstokenrequest", "GET /demo/account/list",
                                                                  "GET /demo/position/list", "GET /demo/order/list?accountId=7"}));
    EXPECT_EQ(log[0].find("body")->as_string(),
              R"({"name":"bob","password":"pw","appId":"app","appVersion":"1.0","cid":8,"sec":"sec","deviceId":"dev"})");
    EXPECT_EQ(log[1].find("headers")->find("Authorization")->as_string(), "Bearer FRESH");
    EXPECT_EQ(events(), (Events{{"flatten_failed", "tradovate/bob: observer-only mode found 1 position(s), 2 contract(s) and 0 "
                                                   "working order(s); Velbrook did not modify broker state"}}));
    EXPECT_FALSE(flatten_verified("tradovate/bob"));
}

TEST_F(PreBlockFlatten, FlatSessionIsRecordedFlat) {
    script_flat("live");
    set_flatten_verified("tradovate/bob", false);
    EXPECT_EQ(pre_block_flatten("tradovate/bob", password("bob"), true, *checks), Exposure::flat);
    EXPECT_TRUE(flatten_verified("tradovate/bob"));
    EXPECT_TRUE(events().empty());
}

TEST_F(PreBlockFlatten, OtherBrokersAreFlatWithoutARequest) {
    set_flatten_verified("ninjatrader/n", false);
    EXPECT_EQ(pre_block_flatten("ninjatrader/n", OAuthAuth{"", true, "ninjatrader"}, true, *checks), Exposure::flat);
    EXPECT_EQ(pre_block_flatten("ninjatrader/n", password("n", false, "ninjatrader"), false, *checks), Exposure::flat);
    EXPECT_TRUE(broker.requests().empty());
    EXPECT_FALSE(flatten_verified("ninjatrader/n"));
}

TEST_F(PreBlockFlatten, SignInAndAccountFailures) {
    struct Case {
        const char* name;
        Auth auth;
        const char* token_answer;
        const char* accounts_answer;
        std::string detail;
    };
    const Case cases[] = {
        {"OAuth without a token", OAuthAuth{"", false, "tradovate"}, "[]", "[]",
         "tradovate/k: cannot get token for pre-block flatten: oauth token missing"},
        {"refused with a text", password("k"), R"([{"status":200,"json":{"errorText":"Incorrect username or password"}}])", "[]",
         "tradovate/k: cannot get token for pre-block flatten: Incorrect username or password"},
        {"refused without a text", password("k"), R"([{"status":401,"json":{}}])", "[]",
         "tradovate/k: cannot get token for pre-block flatten: auth failed (status 401 Unauthorized)"},
        {"account list refused", password("k"), R"([{"json":{"accessToken":"T"}}])", R"([{"status":500,"body":" boom "}])",
         "tradovate/k: cannot list accounts for pre-block flatten: GET " + broker.rest() + "/account/list -> 500 Internal Server Error: boom"},
    };
    for (const auto& c : cases) {
        broker.route("live", "POST", "/auth/accesstokenrequest", c.token_answer);
        broker.route("live", "GET", "/account/list", c.accounts_answer);
        set_flatten_verified("tradovate/k", true);
        BrokerChecks fresh;  // each case signs in
        EXPECT_EQ(pre_block_flatten("tradovate/k", c.auth, false, fresh), Exposure::unreadable) << c.name;
        ASSERT_FALSE(events().empty()) << c.name;
        EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"flatten_failed", c.detail})) << c.name;
        EXPECT_FALSE(flatten_verified("tradovate/k")) << c.name;
    }
}

TEST_F(PreBlockFlatten, OAuthUsesTheStoredTokenAndAnEmptyListIsFlat) {
    store_session("tradovate/sub/live", OAuthAuth{"STORED", false, "tradovate"}, SessionOrigin::confirmed, std::nullopt);
    broker.route("live", "GET", "/account/list", R"([{"json":{"unexpected":true}}])");
    broker.route("live", "GET", "/position/list", R"([{"json":[]}])");
    EXPECT_EQ(pre_block_flatten("tradovate/sub/live", OAuthAuth{"OLD", false, "tradovate"}, false, *checks), Exposure::flat);
    const auto log = broker.requests();
    EXPECT_EQ(test::request_lines(log), (std::vector<std::string>{"GET /live/account/list", "GET /live/position/list"}));
    EXPECT_EQ(log[0].find("headers")->find("Authorization")->as_string(), "Bearer STORED");
    EXPECT_TRUE(flatten_verified("tradovate/sub/live"));
}

TEST_F(PreBlockFlatten, SiblingGateAsksEveryOtherSessionOfTheGroupAtOnce) {
    store_session("tradovate/me", password("me"), SessionOrigin::confirmed, std::nullopt);
    store_session("tradovate/a", password("a"), SessionOrigin::confirmed, std::nullopt);
    store_session("tradovate/b", password("b"), SessionOrigin::confirmed, std::nullopt);
    store_session("tradovate/d", password("d", true), SessionOrigin::confirmed, std::nullopt);
    script_flat("live");
    broker.route("live", "GET", "/position/list", R"([{"json":[{"accountId":7,"contractId":3,"netPos":1}]}])");

    EXPECT_FALSE(confirm_siblings_flat("tradovate", "tradovate/me", false, checks));

    const auto lines = test::request_lines(broker.requests());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /live/auth/accesstokenrequest"), 2);
    auto found = events();
    std::sort(found.begin(), found.end());
    const std::string open = " observer-only mode found 1 position(s), 1 contract(s) and 0 working order(s); Velbrook did not "
                             "modify broker state";
    EXPECT_EQ(found, (Events{{"flatten", "tradovate: sibling tradovate/a not confirmed flat; breach remains pending"},
                             {"flatten", "tradovate: sibling tradovate/b not confirmed flat; breach remains pending"},
                             {"flatten_failed", "tradovate/a:" + open},
                             {"flatten_failed", "tradovate/b:" + open}}));
}

TEST_F(PreBlockFlatten, SessionsThatCannotShowTheirExposureHoldNothingBack) {
    store_session("tradovate/a", password("a"), SessionOrigin::confirmed, std::nullopt);
    store_session("tradovate/b", password("b"), SessionOrigin::confirmed, std::nullopt);
    broker.route("live", "POST", "/auth/accesstokenrequest",
                 R"([{"status":200,"json":{"errorText":"Incorrect username or password"}}])");
    EXPECT_TRUE(confirm_siblings_flat("tradovate", "tradovate/me", false, checks));
    EXPECT_TRUE(confirm_flat_for_cloud_lock({}, false, checks));
    EXPECT_TRUE(confirm_group_flat("tradovate", false, checks));
    EXPECT_FALSE(flatten_verified("tradovate/a"));
    const Events found = events();
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& e) { return e.first == "flatten"; }), 0);
}

TEST_F(PreBlockFlatten, SiblingGateWithOnlyTheCallerAsksNothing) {
    store_session("tradovate/me", password("me"), SessionOrigin::confirmed, std::nullopt);
    EXPECT_TRUE(confirm_siblings_flat("tradovate", "tradovate/me", true, checks));
    EXPECT_TRUE(broker.requests().empty());
}

TEST_F(PreBlockFlatten, CloudGateAsksOnlyTradovateSessions) {
    store_session("ninjatrader/n", password("n", false, "ninjatrader"), SessionOrigin::confirmed, std::nullopt);
    EXPECT_TRUE(confirm_flat_for_cloud_lock({}, true, checks));
    EXPECT_TRUE(broker.requests().empty());

    store_session("tradovate/d", password("d", true), SessionOrigin::confirmed, std::nullopt);
    script_flat("demo");
    broker.route("demo", "GET", "/position/list", R"([{"json":[{"accountId":7,"contractId":3,"netPos":2}]}])");
    EXPECT_FALSE(confirm_flat_for_cloud_lock({}, false, checks));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{
                                   "flatten", "tradovate-demo: cloud lock pending because exposure is not confirmed flat"}));
}

TEST_F(PreBlockFlatten, APollersTokenIsReusedAndARefusedOneReplacedOnce) {
    script_flat("live");
    checks->tokens.keep("tradovate/k", "POLLER");
    EXPECT_EQ(pre_block_flatten("tradovate/k", password("k"), false, *checks), Exposure::flat);
    EXPECT_EQ(lines_after(0),
              (std::vector<std::string>{"GET /live/account/list", "GET /live/position/list", "GET /live/order/list?accountId=7"}));
    EXPECT_EQ(broker.requests()[0].find("headers")->find("Authorization")->as_string(), "Bearer POLLER");

    // The broker no longer takes it: one sign-in, the list asked again with the new token.
    broker.route("live", "GET", "/account/list", R"([{"status":401,"body":"expired"},{"json":[{"id":7,"name":"A7"}]}])");
    EXPECT_EQ(pre_block_flatten("tradovate/k", password("k"), false, *checks), Exposure::flat);
    EXPECT_EQ(lines_after(3), (std::vector<std::string>{"GET /live/account/list", "POST /live/auth/accesstokenrequest",
                                                        "GET /live/account/list", "GET /live/position/list",
                                                        "GET /live/order/list?accountId=7"}));
    EXPECT_EQ(broker.requests()[5].find("headers")->find("Authorization")->as_string(), "Bearer FRESH");

    // Refused again within 5 minutes: no second sign-in; the session cannot be read.
    broker.route("live", "GET", "/account/list", R"([{"status":401,"body":"expired"}])");
    EXPECT_EQ(pre_block_flatten("tradovate/k", password("k"), false, *checks), Exposure::unreadable);
    EXPECT_EQ(lines_after(8), (std::vector<std::string>{"GET /live/account/list"}));
    ASSERT_FALSE(events().empty());
    EXPECT_TRUE(events().back().second.starts_with("tradovate/k: cannot get token for pre-block flatten: sign-in held back for "))
        << events().back().second;
}

TEST_F(PreBlockFlatten, CloudGateAsksAConfirmedSessionAgainOnlyOnceItsFeedShowsExposure) {
    store_session("tradovate/a", password("a"), SessionOrigin::confirmed, std::nullopt);
    script_flat("live");
    broker.route("live", "GET", "/position/list", R"([{"json":[{"accountId":7,"contractId":3,"netPos":1}]}])");
    const CloudGateRun quiet{5, {"tradovate/a"}};
    // Open on every run: asked every time, but the finding is written once.
    for (int run = 0; run < 3; ++run) EXPECT_FALSE(confirm_flat_for_cloud_lock(quiet, false, checks));
    EXPECT_EQ(events(), (Events{{"flatten_failed", "tradovate/a: observer-only mode found 1 position(s), 1 contract(s) and 0 "
                                                   "working order(s); Velbrook did not modify broker state"},
                                {"flatten", "tradovate: cloud lock pending because exposure is not confirmed flat"}}));
    auto lines = lines_after(0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /live/position/list"), 3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /live/auth/accesstokenrequest"), 1);

    // Flat once: not asked again for this version while the feed stays quiet.
    broker.route("live", "GET", "/position/list", R"([{"json":[]}])");
    EXPECT_TRUE(confirm_flat_for_cloud_lock(quiet, false, checks));
    const std::size_t seen = broker.requests().size();
    EXPECT_TRUE(confirm_flat_for_cloud_lock(quiet, false, checks));
    EXPECT_TRUE(lines_after(seen).empty());

    // The feed shows a position, or a new version of the document: asked again.
    EXPECT_TRUE(confirm_flat_for_cloud_lock(CloudGateRun{5, {}}, false, checks));
    EXPECT_TRUE(confirm_flat_for_cloud_lock(CloudGateRun{6, {"tradovate/a"}}, false, checks));
    lines = lines_after(seen);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /live/position/list"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /live/auth/accesstokenrequest"), 0);
}

}  // namespace
}  // namespace vb
