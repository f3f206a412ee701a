#pragma once
// Loopback ends for HTTP tests: a scripted server for one connection, and a
// port nobody listens on.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using Socket = SOCKET;
using socklen_t = int;
constexpr int send_flags = 0;
constexpr int shut_both = SD_BOTH;
inline int close_socket(Socket s) { return ::closesocket(s); }
inline Socket open_socket() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
}
#else
using Socket = int;
constexpr int send_flags = MSG_NOSIGNAL;
constexpr int shut_both = SHUT_RDWR;
inline int close_socket(Socket s) { return ::close(s); }
inline Socket open_socket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#endif

// Serves one connection on 127.0.0.1: reads the request's head and as many
// body bytes as its Content-Length says, sends each scripted piece after its
// pause, keeps the connection open for `hold`, then closes it. Hands back the
// raw request it read.
class LoopbackServer {
public:
    using Pieces = std::vector<std::pair<std::chrono::milliseconds, std::string>>;

    explicit LoopbackServer(Pieces pieces, std::chrono::milliseconds hold = {}) {
        listener_ = open_socket();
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
        ::shutdown(listener_, shut_both);  // ends an accept that no client came to
        close_socket(listener_);
    }

    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    std::string request() { return request_.get(); }

private:
    std::string serve(const Pieces& pieces, std::chrono::milliseconds hold) {
        const Socket conn = ::accept(listener_, nullptr, nullptr);
        if (conn == static_cast<Socket>(-1)) return {};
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
            const auto n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        for (const auto& [pause, bytes] : pieces) {
            std::this_thread::sleep_for(pause);
            (void)::send(conn, bytes.data(), static_cast<int>(bytes.size()), send_flags);
        }
        std::this_thread::sleep_for(hold);
        close_socket(conn);
        return got;
    }

    Socket listener_;
    int port_ = 0;
    std::future<std::string> request_;
};

// A loopback port with nothing listening on it.
inline int closed_loopback_port() {
    const Socket s = open_socket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close_socket(s);
    return ntohs(addr.sin_port);
}

}  // namespace test
