#include "http/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback_server.hpp"

namespace {

http::Request get(std::string url) {
    http::Request request;
    request.url = std::move(url);
    return request;
}

std::unique_ptr<http::Client> client(std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) {
    auto made = http::make_client({.timeout = timeout});
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

TEST(HttpClient, PostSendsMethodHeadersAndBodyAndReadsTheAnswer) {
    test::LoopbackServer server(
        "HTTP/1.1 201 Created\r\nContent-Type: application/json; charset=utf-8\r\nDate: Thu, 17 Dec 2026 03:00:00 GMT\r\n"
        "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
    const auto answer = client()->send({.method = "POST",
                                        .url = server.url("/v1/x?id=3"),
                                        .headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}},
                                        .body = R"({"k":2})"});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"a":1})");
    EXPECT_EQ(answer->header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer->header("DATE"), "Thu, 17 Dec 2026 03:00:00 GMT");
    EXPECT_FALSE(answer->header("X-Missing").has_value());

    const std::string request = server.request();
    EXPECT_TRUE(request.starts_with("POST /v1/x?id=3 HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Authorization: Bearer t\r\n"), std::string::npos);
    EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(request.find("User-Agent"), std::string::npos);
    EXPECT_TRUE(request.ends_with("\r\n\r\n{\"k\":2}"));
}

TEST(HttpClient, ErrorStatusIsAnAnswerNotAFailure) {
    test::LoopbackServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const auto answer = client()->send(get(server.url("/missing")));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 404);
    EXPECT_TRUE(server.request().starts_with("GET /missing HTTP/1.1\r\n"));
}

TEST(HttpClient, AnAnswerLaterThanTheTimeLimitIsATransportFailure) {
    test::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::chrono::milliseconds{1000});
    const auto answer = client(std::chrono::milliseconds{200})->send(get(server.url("/slow")));
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("Operation timed out after ")) << answer.error();
    server.request();
}

TEST(HttpClient, AnAnswerThatStallsPastTheStallLimitIsATransportFailure) {
    test::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::chrono::milliseconds{3000});
    auto made = http::make_client({.stall_limit = std::chrono::seconds{1}});
    ASSERT_TRUE(made.has_value());
    const auto answer = (*made)->send(get(server.url("/stalled")));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");
    server.request();
}

TEST(HttpClient, RefusedConnectionIsATransportFailure) {
    const auto answer = client()->send(get("http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/"));
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().find("Couldn't connect to server"), std::string::npos) << answer.error();
}

TEST(HttpStatus, TextNamesTheStandardPhrase) {
    const std::pair<int, const char*> table[] = {
        {200, "200 OK"}, {400, "400 Bad Request"}, {401, "401 Unauthorized"}, {404, "404 Not Found"},
        {500, "500 Internal Server Error"}, {503, "503 Service Unavailable"}, {299, "299 <unknown status code>"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(http::status_text(status), text);
}

}  // namespace

namespace {

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked) {
    test::LoopbackServer target("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Final: yes\r\nConnection: close\r\n\r\nfinal");
    const std::string moved = "HTTP/1.1 302 Found\r\nLocation: " + target.url("/there") +
                              "\r\nX-First: yes\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    test::LoopbackServer plain(moved);
    auto client = http::make_client({});
    ASSERT_TRUE(client);
    auto not_followed = (*client)->send(get(plain.url("/here")));
    ASSERT_TRUE(not_followed);
    EXPECT_EQ(not_followed->status, 302);

    test::LoopbackServer redirecting(moved);
    auto following = http::make_client({.follow_redirects = true});
    ASSERT_TRUE(following);
    auto followed = (*following)->send(get(redirecting.url("/here")));
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "final");
    EXPECT_EQ(followed->header("X-Final"), "yes");
    EXPECT_FALSE(followed->header("X-First"));  // only the last answer's headers
    EXPECT_NE(target.request().find("GET /there "), std::string::npos);
}

}  // namespace

namespace {

std::string chunked(const std::string& body) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + std::string(size) + body +
           "\r\n0\r\n\r\n";
}

// The limit holds whether the length is announced or not, and an answer of
// exactly the limit is still taken.
TEST(HttpClient, BodyLimitFailsALongerAnswerWithItsText) {
    struct Case {
        const char* name;
        std::string answer;
        bool taken;
    };
    const std::string eight(8, 'x');
    const Case cases[] = {
        {"announced, at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n" + eight, true},
        {"announced, past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n" + eight + "x", false},
        {"chunked, at the limit", chunked(eight), true},
        {"chunked, past the limit", chunked(eight + "x"), false},
        {"error status past the limit", "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n" + eight + eight, false},
    };
    for (const auto& c : cases) {
        test::LoopbackServer server(c.answer);
        http::Request request = get(server.url("/"));
        request.body_limit = 8;
        const auto answer = client()->send(request);
        if (c.taken) {
            ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
            EXPECT_EQ(answer->body, eight) << c.name;
        } else {
            ASSERT_FALSE(answer.has_value()) << c.name;
            EXPECT_EQ(answer.error(), "the answer's body is larger than 8 bytes") << c.name;
        }
        server.request();
    }
}

TEST(HttpClient, SinkTakesTheBodyInPlaceOfTheAnswerAndMayEndIt) {
    test::LoopbackServer server(chunked("0123456789"));
    http::Request request = get(server.url("/"));
    std::string sunk;
    request.body_sink = [&](std::string_view piece) -> std::optional<std::string> {
        sunk.append(piece);
        return std::nullopt;
    };
    const auto answer = client()->send(request);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(sunk, "0123456789");
    EXPECT_TRUE(answer->body.empty());
    server.request();

    test::LoopbackServer refused(chunked("0123456789"));
    request = get(refused.url("/"));
    request.body_sink = [](std::string_view) -> std::optional<std::string> { return "disk full"; };
    const auto ended = client()->send(request);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(), "disk full");
    refused.request();
}

TEST(HttpClient, EndlessHeadersFailAtTheHeaderLimit) {
    std::string answer = "HTTP/1.1 200 OK\r\n";
    while (answer.size() <= http::header_limit) answer += "X-Filler: " + std::string(1000, 'h') + "\r\n";
    test::LoopbackServer server(answer + "Content-Length: 0\r\n\r\n");
    const auto got = client()->send(get(server.url("/")));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "the answer's headers are larger than 262144 bytes");
    server.request();
}

// A trickle below the minimum rate counts as a stall although bytes keep
// arriving.
TEST(HttpClient, ATrickleBelowTheStallRateIsAStall) {
    test::LoopbackServer::Pieces pieces{{{}, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"}};
    for (int i = 0; i < 30; ++i) pieces.emplace_back(std::chrono::milliseconds{100}, "x");
    test::LoopbackServer server(pieces);
    auto made = http::make_client({.stall_limit = std::chrono::seconds{1}, .stall_rate = 1024});
    ASSERT_TRUE(made.has_value());
    const auto answer = (*made)->send(get(server.url("/trickle")));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds");
    server.request();
}

}  // namespace
