#pragma once
// Loopback ends for HTTP tests: a scripted server for one connection, and a
// port nobody listens on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test {

// Serves one connection on 127.0.0.1: reads the request's head and as many
// body bytes as its Content-Length says, sends each scripted piece after its
// pause, keeps the connection open for `hold`, then closes it. Hands back the
// raw request it read.
class LoopbackServer {
public:
    using Pieces = std::vector<std::pair<std::chrono::milliseconds, std::string>>;

    explicit LoopbackServer(Pieces pieces, std::chrono::milliseconds hold = {}) {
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
    // One answer, sent whole after `pause`.
    explicit LoopbackServer(std::string answer, std::chrono::milliseconds pause = {})
        : LoopbackServer(Pieces{{pause, std::move(answer)}}) {}
    ~LoopbackServer() {
        ::shutdown(listener_, SHUT_RDWR);  // ends an accept that no client came to
        ::close(listener_);
    }

    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    std::string request() { return request_.get(); }

private:
    std::string serve(const Pieces& pieces, std::chrono::milliseconds hold) {
        const int conn = ::accept(listener_, nullptr, nullptr);
        if (conn < 0) return {};
        std::string got;
        char buf[4096];
        for (int reads = 0; reads < 1000; ++reads) {
            const auto end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const auto at = got.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
                if (got.size() >= end + 4 + length) break;
            }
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

// A loopback port with nothing listening on it.
inline int closed_loopback_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

}  // namespace test
