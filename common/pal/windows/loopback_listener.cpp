#include "../loopback_listener.hpp"

#include "winsock.hpp"

#include <ws2tcpip.h>

namespace pal {
namespace {

SOCKET socket_of(NativeHandle handle) { return static_cast<SOCKET>(handle); }

}  // namespace

LoopbackConnection::~LoopbackConnection() {
    if (socket_ != no_native_handle) ::closesocket(socket_of(socket_));
}

// The limit is kept as the socket's receive time-out, but each receive
// waits for data itself: after a receive that timed out, Windows leaves the
// socket in an undefined state.
void LoopbackConnection::set_receive_timeout(std::chrono::seconds limit) {
    const DWORD milliseconds = static_cast<DWORD>(limit.count() * 1000);
    ::setsockopt(socket_of(socket_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
                 sizeof milliseconds);
}

std::expected<std::size_t, ReceiveFault> LoopbackConnection::receive(std::span<unsigned char> into) {
    DWORD limit = 0;
    int size = sizeof limit;
    if (::getsockopt(socket_of(socket_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&limit), &size) == 0 &&
        limit != 0) {
        WSAPOLLFD waiting{socket_of(socket_), POLLRDNORM, 0};
        const int ready = ::WSAPoll(&waiting, 1, static_cast<INT>(limit));
        if (ready == 0) return std::unexpected(ReceiveFault::timed_out);
        if (ready < 0) return std::unexpected(::WSAGetLastError() == WSAEINTR ? ReceiveFault::interrupted : ReceiveFault::other);
    }
    const int n = ::recv(socket_of(socket_), reinterpret_cast<char*>(into.data()), static_cast<int>(into.size()), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int error = ::WSAGetLastError();
    if (error == WSAEINTR) return std::unexpected(ReceiveFault::interrupted);
    if (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK) return std::unexpected(ReceiveFault::timed_out);
    return std::unexpected(ReceiveFault::other);
}

LoopbackListener::~LoopbackListener() {
    if (socket_ != no_native_handle) ::closesocket(socket_of(socket_));
}

std::expected<LoopbackConnection, std::error_code> LoopbackListener::accept() {
    for (;;) {
        const SOCKET client = ::accept(socket_of(socket_), nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            // A socket handle is inheritable by default; no child process gets it.
            ::SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
            return LoopbackConnection(static_cast<NativeHandle>(client));
        }
        // A client that gave up before being accepted is not the listener's failure.
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR || error == WSAECONNRESET) continue;
        return std::unexpected(windows::last_socket_error());
    }
}

std::expected<LoopbackListener, std::error_code> listen_loopback(DetectorPort port) {
    if (!windows::start_winsock()) return std::unexpected(windows::last_socket_error());
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return std::unexpected(windows::last_socket_error());
    LoopbackListener listener(static_cast<NativeHandle>(socket));
    // Windows lets a second socket take a port that SO_REUSEADDR marks, so
    // the port is held exclusively instead.
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(detector_port_number(port));
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(socket, SOMAXCONN) != 0) {
        return std::unexpected(windows::last_socket_error());
    }
    return listener;
}

}  // namespace pal
