#include "http/stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Serves one connection on 127.0.0.1: reads the request's head, then sends
// each piece after its pause, then keeps the connection open for `hold`
// before closing it. Hands back the raw request head.
class ScriptedServer {
public:
    ScriptedServer(std::vector<std::pair<milliseconds, std::string>> pieces, milliseconds hold = milliseconds{0}) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        request_ = std::async(std::launch::async, [this, pieces = std::move(pieces), hold] { return serve(pieces, hold); });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/events"; }
    std::string request() { return request_.get(); }

private:
    std::string serve(const std::vector<std::pair<milliseconds, std::string>>& pieces, milliseconds hold) {
        const int conn = ::accept(listener_, nullptr, nullptr);
        if (conn < 0) return {};
        std::string got;
        char buf[4096];
        for (int reads = 0; reads < 100 && got.find("\r\n\r\n") == std::string::npos; ++reads) {
            const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        for (const auto& [pause, bytes] : pieces) {
            std::this_thread::sleep_for(pause);
            (void)::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        std::this_thread::sleep_for(hold);
        ::close(conn);
        return got;
    }

    int listener_ = -1;
    int port_ = 0;
    std::future<std::string> request_;
};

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
    ScriptedServer server({{milliseconds{0}, stream_head + "5\r\nhello\r\n"},
                           {milliseconds{150}, "6\r\n world\r\n"},
                           {milliseconds{150}, "0\r\n\r\n"}},
                          milliseconds{500});
    auto stream = open(server.url());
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

TEST(HttpStream, AQuietStreamTimesOutEachWaitByItself) {
    ScriptedServer server({{milliseconds{0}, stream_head}, {milliseconds{2000}, "3\r\nabc\r\n"}}, milliseconds{500});
    auto stream = open(server.url());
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
    ScriptedServer server({{milliseconds{0}, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}});
    auto stream = open(server.url());
    const auto head = stream->next(milliseconds{5000});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(head->kind, Kind::head);
    EXPECT_EQ(head->status, 503);
    server.request();
}

TEST(HttpStream, ConnectionFailuresAreErrorTexts) {
    // Cut off inside a chunk, and nobody listening at all.
    ScriptedServer cut({{milliseconds{0}, stream_head + "a\r\nabc"}});
    auto stream = open(cut.url());
    http::StreamRead read;
    for (int i = 0; i < 5; ++i) {
        read = stream->next(milliseconds{5000});
        if (!read || read->kind == Kind::end || read->kind == Kind::timeout) break;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().empty());
    cut.request();

    const std::string unreachable = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(s);
        return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/events";
    }();
    auto refused = open(unreachable)->next(milliseconds{5000});
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().empty());
}

}  // namespace
