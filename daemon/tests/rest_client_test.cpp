#include "broker_api/rest_client.hpp"

#include <gtest/gtest.h>

#include "broker_api/answer_fields.hpp"
#include "broker_api/broker_hosts.hpp"
#include "broker_api/fill.hpp"
#include "json/reader.hpp"
#include "scripted_http.hpp"

namespace vb {
namespace {

using test::ScriptedClient;

const std::string base = "https://rest.test/v1";

const Auth password_session = PasswordAuth{TradovateCreds{"u", "p", "a", "1", 7, "s", "d", true}, "tradovate"};

TEST(AccessToken, PasswordTokenIsReusedFor70Minutes) {
    ScriptedClient client;
    client.answer(200, R"({"accessToken":"T1","expirationTime":"x"})").answer(200, R"({"accessToken":"T2"})");
    AccessTokenCache cache;
    EXPECT_EQ(request_access_token(client, password_session, cache), "T1");
    EXPECT_EQ(request_access_token(client, password_session, cache), "T1");
    ASSERT_EQ(client.requests.size(), 1u);
    const auto& sent = client.requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, broker_bases(true).rest + "/auth/accesstokenrequest");
    EXPECT_EQ(sent.body, R"({"name":"u","password":"p","appId":"a","appVersion":"1","cid":7,"sec":"s","deviceId":"d"})");
    for (const auto& [name, value] : sent.headers) EXPECT_NE(name, "Authorization");

    // Once the 4200 seconds have passed the next call asks again.
    const auto left = cache.expires_at - std::chrono::steady_clock::now();
    EXPECT_GT(left, access_token_lifetime - std::chrono::seconds{60});
    EXPECT_LE(left, access_token_lifetime);
    cache.expires_at = std::chrono::steady_clock::now() - std::chrono::seconds{1};
    EXPECT_EQ(request_access_token(client, password_session, cache), "T2");
    EXPECT_EQ(client.requests.size(), 2u);
}

TEST(AccessToken, OAuthSessionUsesItsOwnToken) {
    ScriptedClient client;
    AccessTokenCache cache{"cached", std::chrono::steady_clock::now() + std::chrono::hours{1}};
    EXPECT_EQ(request_access_token(client, OAuthAuth{"OWN", false, "tradovate"}, cache), "OWN");
    EXPECT_EQ(request_access_token(client, OAuthAuth{"", true, "tradovate"}, cache).error(), "oauth token missing");
    EXPECT_TRUE(client.requests.empty());
}

TEST(AccessToken, FailureTexts) {
    struct Case {
        const char* name;
        std::function<void(ScriptedClient&)> script;
        std::string error;
    };
    const Case cases[] = {
        {"not sent", [](ScriptedClient& c) { c.fail("Could not connect"); }, "auth request: Could not connect"},
        {"500 with HTML is decoded before the status",
         [](ScriptedClient& c) { c.answer(500, "<html>oops</html>"); },
         "auth decode: expected value at line 1 column 1"},
        {"refusal text", [](ScriptedClient& c) { c.answer(200, R"({"errorText":"Incorrect username or password"})"); },
         "Incorrect username or password"},
        {"no token, no text", [](ScriptedClient& c) { c.answer(200, R"({"p-ticket":"x"})"); }, "auth failed (status 200 OK)"},
        {"refused without text", [](ScriptedClient& c) { c.answer(401, R"({})"); }, "auth failed (status 401 Unauthorized)"},
        {"unknown status", [](ScriptedClient& c) { c.answer(599, R"([])"); }, "auth failed (status 599 <unknown status code>)"},
        {"token of the wrong type", [](ScriptedClient& c) { c.answer(200, R"({"accessToken":5})"); },
         "auth parse: invalid type: integer `5`, expected a string"},
        {"token twice", [](ScriptedClient& c) { c.answer(200, R"({"accessToken":"a","accessToken":"b"})"); },
         "auth parse: duplicate field `accessToken`"},
        {"error status with a token", [](ScriptedClient& c) { c.answer(403, R"({"accessToken":"a","errorText":"no"})"); }, "no"},
    };
    for (const auto& c : cases) {
        ScriptedClient client;
        c.script(client);
        AccessTokenCache cache;
        const auto token = request_access_token(client, password_session, cache);
        ASSERT_FALSE(token.has_value()) << c.name;
        EXPECT_EQ(token.error(), c.error) << c.name;
        EXPECT_FALSE(cache.token.has_value()) << c.name;
    }
}

TEST(BrokerCalls, GetAndPostSendTheBearerAndDecodeTheBody) {
    ScriptedClient client;
    client.answer(200, R"([{"id":1}])").answer(200, R"({"ok":true})");
    const auto list = broker_get_json(client, base + "/account/list", "TOK");
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->is_array());
    const auto posted = broker_post_json(client, base + "/cashBalance/getcashbalancesnapshot", "TOK",
                                         json::Value(json::Object{{"zeta", {}, 1}, {"accountId", {}, 5}}));
    ASSERT_TRUE(posted.has_value());

    EXPECT_EQ(client.requests[0].method, "GET");
    EXPECT_EQ(client.requests[0].headers, (http::Headers{{"Authorization", "Bearer TOK"}}));
    EXPECT_EQ(client.requests[1].method, "POST");
    EXPECT_EQ(client.requests[1].body, R"({"accountId":5,"zeta":1})");
    EXPECT_EQ(client.requests[1].headers,
              (http::Headers{{"Authorization", "Bearer TOK"}, {"Content-Type", "application/json"}}));
}

TEST(BrokerCalls, FailureTexts) {
    const std::string url = base + "/position/list";
    struct Case {
        const char* name;
        std::function<void(ScriptedClient&)> script;
        std::string error;
    };
    const Case cases[] = {
        {"not sent", [](ScriptedClient& c) { c.fail("Timeout was reached"); }, "GET " + url + ": Timeout was reached"},
        {"not JSON", [](ScriptedClient& c) { c.answer(200, "nope"); }, "GET " + url + " decode: expected ident at line 1 column 2"},
        {"404 with a body", [](ScriptedClient& c) { c.answer(404, "  not found\n"); }, "GET " + url + " -> 404 Not Found: not found"},
        {"404 blank", [](ScriptedClient& c) { c.answer(404, " \r\n\t"); }, "GET " + url + " -> 404 Not Found"},
    };
    for (const auto& c : cases) {
        ScriptedClient client;
        c.script(client);
        const auto result = broker_get_json(client, url, "t");
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    ScriptedClient client;
    client.fail("refused");
    EXPECT_EQ(broker_post_json(client, url, "t", json::Value(json::Object{})).error(), "POST " + url + ": refused");
}

TEST(BrokerFailureText, SnippetDecodingAndLength) {
    const std::string url = "https://x/v1/p";
    auto text = [&](int status, std::string body, http::Headers headers = {}) {
        return broker_failure_text("POST", url, http::Response{status, std::move(headers), std::move(body)});
    };
    const std::string ct = "Content-Type";
    const std::string long_body(5000, 'a');
    std::string two_hundred_multibyte;
    for (int i = 0; i < 200; ++i) two_hundred_multibyte += "\xC3\xA9";  // é
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {"5,000 characters cut to 200", text(500, long_body), "POST " + url + " -> 500 Internal Server Error: " + std::string(200, 'a')},
        {"200 two-byte characters stay whole", text(400, "  " + two_hundred_multibyte + " "),
         "POST " + url + " -> 400 Bad Request: " + two_hundred_multibyte},
        {"201 characters lose the last", text(400, two_hundred_multibyte + "z"), "POST " + url + " -> 400 Bad Request: " + two_hundred_multibyte},
        {"latin-1 charset", text(400, "caf\xE9", {{ct, "text/plain; charset=ISO-8859-1"}}), "POST " + url + " -> 400 Bad Request: caf\xC3\xA9"},
        {"quoted charset, any case", text(400, "caf\xE9", {{ct, "text/plain; Charset=\"windows-1252\""}}),
         "POST " + url + " -> 400 Bad Request: caf\xC3\xA9"},
        {"UTF-16 LE byte-order mark wins over the charset", text(400, std::string("\xFF\xFEh\0i\0", 6), {{ct, "text/plain; charset=utf-8"}}),
         "POST " + url + " -> 400 Bad Request: hi"},
        {"UTF-16 BE byte-order mark", text(400, std::string("\xFE\xFF\0h\0i", 6)), "POST " + url + " -> 400 Bad Request: hi"},
        {"UTF-8 byte-order mark is removed", text(400, "\xEF\xBB\xBF ok"), "POST " + url + " -> 400 Bad Request: ok"},
        {"UTF-16 named by the charset", text(400, std::string("o\0k\0", 4), {{ct, "text/plain;charset=utf-16le"}}),
         "POST " + url + " -> 400 Bad Request: ok"},
        {"undecodable bytes become U+FFFD", text(400, "a\xFF" "b"), "POST " + url + " -> 400 Bad Request: a\xEF\xBF\xBD" "b"},
        {"a Content-Type with bytes outside ASCII counts as absent", text(400, "caf\xC3\xA9", {{ct, "text/plain; charset=latin1\xC3\xA9"}}),
         "POST " + url + " -> 400 Bad Request: caf\xC3\xA9"},
        {"an unknown charset reads as UTF-8", text(400, "caf\xC3\xA9", {{ct, "text/plain; charset=x-nothing"}}),
         "POST " + url + " -> 400 Bad Request: caf\xC3\xA9"},
        {"Unicode white space trimmed", text(502, "\xC2\xA0\xE3\x80\x80 gateway \xE2\x80\xA8"), "POST " + url + " -> 502 Bad Gateway: gateway"},
        {"empty body, unknown status", text(299, ""), "POST " + url + " -> 299 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(AnswerFields, Accounts) {
    const auto accounts = read_account_list(json::parse(R"([{"id":1,"name":"A"},{"id":2},{"id":3.0,"name":"x"},{"id":"4"},{"name":"n"},
        {"id":9223372036854775808},{"id":5,"name":7}])").value());
    EXPECT_EQ(accounts, (std::vector<BrokerAccount>{{1, "A"}, {2, "2"}, {5, "5"}}));
    EXPECT_TRUE(read_account_list(json::parse(R"({"id":1})").value()).empty());
}

TEST(AnswerFields, CashFigures) {
    struct Case {
        const char* body;
        double realized, open, balance;
        bool balance_read = true;
        std::optional<double> week_realized = std::nullopt;
    };
    const Case cases[] = {
        {R"({"realizedPnL":-12.5,"openPnL":3,"totalCashValue":1000,"cashBalance":5})", -12.5, 3, 1000},
        {R"({"cashBalance":10})", 0, 0, 10},
        {R"({"totalCashValue":7,"cashBalance":"10"})", 0, 0, 7},
        // An idle account's answer may carry null: it reads as 0 and the
        // figures beside it still count.
        {R"({"realizedPnL":-600,"openPnL":null,"totalCashValue":9400})", -600, 0, 9400},
        {R"({"realizedPnL":null,"openPnL":null,"totalCashValue":null,"cashBalance":10})", 0, 0, 0, false},
        {R"({"cashBalance":null})", 0, 0, 0, false},
        // A balance that is not a number reads 0, marked unread: the loss
        // beside it counts, the week's cash figures leave it.
        {R"({"realizedPnL":-600,"totalCashValue":"9400","cashBalance":10})", -600, 0, 0, false},
        {R"({"realizedPnL":-600,"cashBalance":{}})", -600, 0, 0, false},
        {R"({"totalCashValue":[1],"cashBalance":10})", 0, 0, 0, false},
        {R"({})", 0, 0, 0, false},
        // The broker's week figure where it gives a number, else none.
        {R"({"realizedPnL":-600,"totalCashValue":9400,"weekRealizedPnL":-2100.5})", -600, 0, 9400, true, -2100.5},
        {R"({"totalCashValue":9400,"weekRealizedPnL":null})", 0, 0, 9400},
        {R"({"totalCashValue":9400,"weekRealizedPnL":"n/a"})", 0, 0, 9400},
    };
    for (const auto& c : cases) {
        const auto figures = read_cash_figures(json::parse(c.body).value());
        ASSERT_TRUE(figures) << c.body << ": " << figures.error();
        EXPECT_EQ(figures->realized, c.realized) << c.body;
        EXPECT_EQ(figures->open, c.open) << c.body;
        EXPECT_EQ(figures->balance, c.balance) << c.body;
        EXPECT_EQ(figures->balance_read, c.balance_read) << c.body;
        EXPECT_EQ(figures->week_realized, c.week_realized) << c.body;
    }
}

// A figure that is there but cannot be read must never count as zero: a loss
// sent as text would otherwise read as no loss.
TEST(AnswerFields, UnreadableCashFigureFailsTheAnswer) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"realizedPnL":"-600","openPnL":0})", "realizedPnL"},
        {R"({"realizedPnL":-600,"openPnL":[1]})", "openPnL"},
        {R"({"realizedPnL":true})", "realizedPnL"},
    };
    for (const auto& [body, key] : cases) {
        const auto figures = read_cash_figures(json::parse(body).value());
        ASSERT_FALSE(figures) << body;
        EXPECT_EQ(figures.error(), std::string("cash balance figure `") + key + "` is not a finite number") << body;
    }
}

TEST(AnswerFields, PositionSize) {
    const std::pair<const char*, std::uint32_t> table[] = {
        {R"({"netPos":-2.0})", 2}, {R"({"netPos":1.5})", 0},         {R"({"netPos":-3})", 3},
        {R"({"netPos":4294967295})", 4294967295u}, {R"({"netPos":4294967296})", 0}, {R"({"netPos":-4294967295.0})", 4294967295u},
        {R"({"netPos":5000000000})", 0}, {R"({"netPos":"2"})", 0},  {R"({})", 0},
    };
    for (const auto& [body, size] : table) EXPECT_EQ(position_size(json::parse(body).value()), size) << body;
}

TEST(FillRecord, ReadsObjectsAndSixElementArrays) {
    const auto object = json::from_text<Fill>(R"({"id":1,"timestamp":"t","contractId":5,"symbol":null,"action":"Buy","qty":2,"price":10})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(*object, (Fill{"t", 5, std::nullopt, "Buy", 2, 10.0}));
    EXPECT_TRUE(json::from_text<Fill>(R"(["t",5,"ES","Sell",1,2.5])").has_value());
    const char* unreadable[] = {
        R"(["t",5,"ES","Sell",1])", R"({"timestamp":"t","contractId":5.5,"action":"Buy","qty":1,"price":1})",
        R"({"timestamp":"t","contractId":9223372036854775808,"action":"Buy","qty":1,"price":1})",
        R"({"timestamp":"t","contractId":1,"action":"Buy","qty":1,"qty":1,"price":1})", R"({"timestamp":"t","contractId":1,"action":"Buy","qty":1})",
    };
    for (const char* text : unreadable) EXPECT_FALSE(json::from_text<Fill>(text).has_value()) << text;
}

}  // namespace
}  // namespace vb
