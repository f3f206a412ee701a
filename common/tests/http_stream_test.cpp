#include "http/stream.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.hpp"

namespace {

using std::chrono::milliseconds;

const std::string stream_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

std::unique_ptr<http::BodyStream> open(const std::string& url) {
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "text/event-stream"}};
    auto stream = http::open_stream(request);
    EXPECT_TRUE(stream.has_value());
    return std::move(*stream);
}

using Kind = http::StreamPiece::Kind;

TEST(HttpStream, GivesTheHeadThenTheBodyAsItArrivesThenTheEnd) {
    test::LoopbackServer server({{milliseconds{0}, stream_head + "5\r\nhello\r\n"},
                                 {milliseconds{150}, "6\r\n world\r\n"},
                                 {milliseconds{150}, "0\r\n\r\n"}},
                                milliseconds{500});
    auto stream = open(server.url("/events"));
    auto head = stream->next(milliseconds{5000});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(head->kind, Kind::head);
    EXPECT_EQ(head->status, 200);

    std::vector<std::string> pieces;
    http::StreamRead read;
    for (int i = 0; i < 10; ++i) {
        read = stream->next(milliseconds{5000});
        if (!read || read->kind != Kind::data) break;
        pieces.push_back(read->data);
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->kind, Kind::end);
    EXPECT_EQ(pieces, (std::vector<std::string>{"hello", " world"})) << "each piece as it came";
    const std::string request = server.request();
    EXPECT_TRUE(request.starts_with("GET /events HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Accept: text/event-stream\r\n"), std::string::npos);
}

TEST(HttpStream, ABodySentAllAtOnceComesInBoundedPieces) {
    std::string body;
    for (int i = 0; body.size() < 4'000'000; ++i) body += "data: " + std::to_string(i) + "\n";
    test::LoopbackServer server({{milliseconds{0}, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                                       "\r\n\r\n" + body}},
                                milliseconds{500});
    auto stream = open(server.url("/events"));
    ASSERT_EQ(stream->next(milliseconds{5000})->kind, Kind::head);
    std::string received;
    std::size_t largest = 0;
    http::StreamRead read;
    for (int i = 0; i < 100'000; ++i) {
        read = stream->next(milliseconds{5000});
        if (!read || read->kind != Kind::data) break;
        largest = std::max(largest, read->data.size());
        received += read->data;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->kind, Kind::end);
    EXPECT_EQ(received, body);
    EXPECT_LE(largest, http::stream_piece_limit);
    server.request();
}

TEST(HttpStream, AQuietStreamTimesOutEachWaitByItself) {
    test::LoopbackServer server({{milliseconds{0}, stream_head}, {milliseconds{2000}, "3\r\nabc\r\n"}}, milliseconds{500});
    auto stream = open(server.url("/events"));
    ASSERT_EQ(stream->next(milliseconds{5000})->kind, Kind::head);
    const auto start = std::chrono::steady_clock::now();
    const auto quiet = stream->next(milliseconds{200});
    ASSERT_TRUE(quiet.has_value());
    EXPECT_EQ(quiet->kind, Kind::timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds{200});
    const auto later = stream->next(milliseconds{5000});
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->data, "abc");
    server.request();
}

TEST(HttpStream, ARefusalIsAHeadWithItsStatus) {
    test::LoopbackServer server({{milliseconds{0}, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}});
    auto stream = open(server.url("/events"));
    const auto head = stream->next(milliseconds{5000});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(head->kind, Kind::head);
    EXPECT_EQ(head->status, 503);
    server.request();
}

// Wine's WinHTTP ends a body cut off inside a chunk as if it were whole;
// Windows' reports the broken connection.
bool cut_bodies_end_cleanly() {
#ifdef _WIN32
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(HttpStream, ACutOffBodyIsAnErrorText) {
    if (cut_bodies_end_cleanly()) GTEST_SKIP() << "this system's HTTP stack ends a cut-off chunked body cleanly";
    test::LoopbackServer cut({{milliseconds{0}, stream_head + "a\r\nabc"}});
    auto stream = open(cut.url("/events"));
    http::StreamRead read;
    for (int i = 0; i < 5; ++i) {
        read = stream->next(milliseconds{5000});
        if (!read || read->kind == Kind::end || read->kind == Kind::timeout) break;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().empty());
    cut.request();
}

TEST(HttpStream, NobodyListeningIsAnErrorText) {
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/events";
    auto refused = open(unreachable)->next(milliseconds{5000});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("Couldn't connect to server"), std::string::npos) << refused.error();
}

}  // namespace
