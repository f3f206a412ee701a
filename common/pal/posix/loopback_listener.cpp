#include "../loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace pal {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

LoopbackConnection::~LoopbackConnection() {
    if (socket_ >= 0) ::close(socket_);
}

void LoopbackConnection::set_receive_timeout(std::chrono::seconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count());
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::expected<std::size_t, ReceiveFault> LoopbackConnection::receive(std::span<unsigned char> into) {
    const ssize_t n = ::recv(socket_, into.data(), into.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) return std::unexpected(ReceiveFault::interrupted);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(ReceiveFault::timed_out);
    return std::unexpected(ReceiveFault::other);
}

LoopbackListener::~LoopbackListener() {
    if (socket_ >= 0) ::close(socket_);
}

std::expected<LoopbackConnection, std::error_code> LoopbackListener::accept() {
    for (;;) {
        const int fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return LoopbackConnection(fd);
        // A client that gave up before being accepted is not the listener's failure.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return std::unexpected(last_error());
    }
}

std::expected<LoopbackListener, std::error_code> listen_loopback(DetectorPort port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    LoopbackListener listener(fd);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(detector_port_number(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        return std::unexpected(last_error());
    }
    return listener;
}

}  // namespace pal
