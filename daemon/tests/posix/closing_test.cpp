#include "flatten/closing.hpp"

#include "broker_fixture.hpp"

namespace vb {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

class Closing : public test::BrokerFixture {
protected:
    BrokerAccess access() { return BrokerAccess{*client, broker.rest(), "TOK"}; }
    std::unique_ptr<http::Client> client = std::move(*http::make_client({.timeout = std::chrono::seconds{5}}));
    FindingRows findings;
};

const char* two_positions_and_noise = R"([{"json":[
    {"accountId":1,"contractId":10,"netPos":1},
    {"accountId":2,"contractId":20,"netPos":-2},
    {"accountId":1,"contractId":11,"netPos":0},
    {"accountId":1,"contractId":12,"netPos":1.5},
    {"accountId":1,"contractId":13,"netPos":5000000000},
    {"accountId":9,"contractId":14,"netPos":3},
    {"accountId":1,"contractId":"15","netPos":3}]}])";

TEST_F(Closing, ObserverReportsExposureAndChangesNothing) {
    broker.route("live", "GET", "/position/list", two_positions_and_noise);
    broker.route("live", "GET", "/order/list", R"([{"json":[
        {"accountId":1,"id":501,"ordStatus":"Working"},
        {"accountId":1,"id":502,"ordStatus":"working"},
        {"accountId":1,"id":503,"ordStatus":"Filled"},
        {"accountId":2,"id":504,"ordStatus":"PendingNew"}]}])", "accountId=1");
    broker.route("live", "GET", "/order/list", R"([{"json":{"not":"a list"}}])", "accountId=2");

    EXPECT_EQ(observe_exposure("tradovate/alice", access(), {1, 2}, findings), Exposure::open);
    EXPECT_EQ(events(), (Events{{"flatten_failed",
                                 "tradovate/alice: observer-only mode found 2 position(s), 3 contract(s) and 1 working "
                                 "order(s); Velbrook did not modify broker state"}}));
    EXPECT_EQ(test::request_lines(broker.requests()),
              (std::vector<std::string>{"GET /live/position/list", "GET /live/order/list?accountId=1", "GET /live/order/list?accountId=2"}));
    const auto log = broker.requests();
    EXPECT_EQ(log[0].find("headers")->find("Authorization")->as_string(), "Bearer TOK");
}

TEST_F(Closing, ObserverFailures) {
    struct Case {
        const char* name;
        const char* positions;
        const char* orders;
        std::string detail;
    };
    const std::string rest = broker.rest();
    const Case cases[] = {
        {"positions refused", R"([{"status":401,"body":"who are you"}])", "[]",
         "lbl: cannot observe positions: GET " + rest + "/position/list -> 401 Unauthorized"},
        {"positions not JSON", R"([{"status":200,"body":"<html>"}])", "[]",
         "lbl: cannot observe positions: GET " + rest + "/position/list decode: expected value at line 1 column 1"},
        {"orders refused", R"([{"json":[]}])", R"([{"status":503}])",
         "lbl: cannot observe account 1 orders: GET " + rest + "/order/list?accountId=1 -> 503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        broker.route("live", "GET", "/position/list", c.positions);
        broker.route("live", "GET", "/order/list", c.orders);
        const auto before = events().size();
        EXPECT_EQ(observe_exposure("lbl", access(), {1, 2}, findings), Exposure::unreadable) << c.name;
        const auto after = events();
        ASSERT_EQ(after.size(), before + 1) << c.name;
        EXPECT_EQ(after.back(), (std::pair<std::string, std::string>{"flatten_failed", c.detail})) << c.name;
    }
    // The first failing account ends the walk.
    EXPECT_EQ(test::request_lines(broker.requests()).back(), "GET /live/order/list?accountId=1");
}

TEST_F(Closing, NoAccountsAndNonListsAreFlat) {
    broker.route("live", "GET", "/position/list", R"([{"json":{"positions":[]}}])");
    EXPECT_EQ(observe_exposure("lbl", access(), {}, findings), Exposure::flat);
    EXPECT_EQ(consented_close("lbl", access(), {}, findings), Exposure::flat);
    EXPECT_TRUE(events().empty());
}

TEST_F(Closing, ConsentedCloseLiquidatesWaitsCancelsAndVerifies) {
    // First pass: two positions, the first liquidation refused; second pass:
    // the one left; then a working order; then flat.
    broker.route("live", "GET", "/position/list", R"([
        {"json":[{"accountId":1,"contractId":10,"netPos":1},{"accountId":2,"contractId":20,"netPos":-2}]},
        {"json":[{"accountId":1,"contractId":10,"netPos":1}]},
        {"json":[]}])");
    broker.route("live", "POST", "/order/liquidateposition", R"([{"status":500,"body":"down"},{"json":{"orderId":1}}])");
    broker.route("live", "GET", "/order/list", R"([{"json":[{"accountId":1,"id":77,"ordStatus":"Working"}]},{"json":[]}])", "accountId=1");
    broker.route("live", "GET", "/order/list", R"([{"json":[]}])", "accountId=2");
    broker.route("live", "POST", "/order/cancelorder", R"([{"json":{"orderId":77}}])");

    EXPECT_EQ(consented_close("tradovate/alice", access(), {1, 2}, findings), Exposure::flat);

    const auto log = broker.requests();
    EXPECT_EQ(test::request_lines(log), (std::vector<std::string>{
                                            "GET /live/position/list",
                                            "POST /live/order/liquidateposition",
                                            "POST /live/order/liquidateposition",
                                            "GET /live/position/list",
                                            "POST /live/order/liquidateposition",
                                            "GET /live/order/list?accountId=1",
                                            "POST /live/order/cancelorder",
                                            "GET /live/order/list?accountId=2",
                                            "GET /live/position/list",
                                            "GET /live/order/list?accountId=1",
                                            "GET /live/order/list?accountId=2",
                                        }));
    EXPECT_EQ(log[1].find("body")->as_string(), R"({"accountId":1,"admin":false,"contractId":10})");
    EXPECT_EQ(log[2].find("body")->as_string(), R"({"accountId":2,"admin":false,"contractId":20})");
    EXPECT_EQ(log[6].find("body")->as_string(), R"({"orderId":77})");
    EXPECT_EQ(log[1].find("headers")->find("Content-Type")->as_string(), "application/json");
    EXPECT_EQ(events(), (Events{{"flatten_failed", "tradovate/alice: account 1 contract 10 close failed: POST " + broker.rest() +
                                                       "/order/liquidateposition -> 500 Internal Server Error"}}));
}

TEST_F(Closing, ConsentedCloseStillOpenAfterTwoPassesCancelsThenReportsExposure) {
    broker.route("live", "GET", "/position/list", R"([{"json":[{"accountId":1,"contractId":10,"netPos":3}]}])");
    broker.route("live", "POST", "/order/liquidateposition", R"([{"json":{}}])");
    broker.route("live", "GET", "/order/list", R"([{"json":[]}])");
    EXPECT_EQ(consented_close("lbl", access(), {1}, findings), Exposure::open);
    const auto lines = test::request_lines(broker.requests());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /live/order/liquidateposition"), 2);
    EXPECT_EQ(events(), (Events{{"flatten_failed",
                                 "lbl: observer-only mode found 1 position(s), 3 contract(s) and 0 working order(s); Velbrook did not "
                                 "modify broker state"}}));
}

TEST_F(Closing, ConsentedCloseStopsAtAFailedCancellation) {
    broker.route("live", "GET", "/position/list", R"([{"json":[]}])");
    broker.route("live", "GET", "/order/list",
                 R"([{"json":[{"accountId":1,"id":5,"ordStatus":"New"},{"accountId":1,"id":6,"ordStatus":"Accepted"}]}])");
    broker.route("live", "POST", "/order/cancelorder", R"([{"status":400,"body":"nope"}])");
    EXPECT_EQ(consented_close("lbl", access(), {1, 2}, findings), Exposure::open);
    EXPECT_EQ(events(), (Events{{"flatten_failed", "lbl: order 5 cancel failed: POST " + broker.rest() + "/order/cancelorder -> 400 Bad Request"}}));
    EXPECT_EQ(test::request_lines(broker.requests()).back(), "POST /live/order/cancelorder");
    EXPECT_EQ(test::request_lines(broker.requests()).size(), 3u);
}

TEST_F(Closing, ConsentedCloseListingFailures) {
    broker.route("live", "GET", "/position/list", R"([{"status":401}])");
    EXPECT_EQ(consented_close("lbl", access(), {1}, findings), Exposure::unreadable);
    broker.route("live", "GET", "/position/list", R"([{"json":[]}])");
    broker.route("live", "GET", "/order/list", R"([{"status":502}])");
    EXPECT_EQ(consented_close("lbl", access(), {1}, findings), Exposure::unreadable);
    const std::string rest = broker.rest();
    EXPECT_EQ(events(), (Events{
                            {"flatten_failed", "lbl: cannot list positions before consented close: GET " + rest + "/position/list -> 401 Unauthorized"},
                            {"flatten_failed", "lbl: cannot list working orders: GET " + rest + "/order/list?accountId=1 -> 502 Bad Gateway"},
                        }));
}

}  // namespace
}  // namespace vb
