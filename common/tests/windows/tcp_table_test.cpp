/*
 * Opens a real TCP connection to itself over loopback and looks for the client's end of it in the
 * table that the system reports. One thread plays both sides: it listens on a port the system
 * picks, connects, accepts, then reads the table filtered by local address. A second read with an
 * unrelated address shows that the filter can leave nothing without being an error.
 */
#include "pal/tcp_table.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Owns one socket handle and closes it on destruction. Copying is ruled out because two owners
// would close the same handle.
class Socket {
public:
    Socket() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    explicit Socket(SOCKET s) : s_(s) {}
    ~Socket() {
        // A failed socket or accept call leaves the invalid value, which must not be passed on for
        // closing.
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    SOCKET get() const { return s_; }

private:
    SOCKET s_;
};

// Takes the port in host order and stores it in network order; port 0 asks bind to choose a free
// one.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    address.sin_port = ::htons(port);
    return address;
}

// Asks the system for the local port, the only way to learn one chosen by bind or connect, and
// turns it back to host order.
std::uint16_t port_of(SOCKET s) {
    sockaddr_in address{};
    int size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    return ::ntohs(address.sin_port);
}

// Never calls sent_data_bytes: the per-connection statistics end the process
// under Wine. Wine does not tell a connection's owner (0); Windows does.
TEST(TcpTable, ListsOwnLoopbackConnectionWithItsOwner) {
    WSADATA wsa{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    {
        // The inner block makes the sockets close before WSACleanup ends the use of Winsock.
        Socket listener;
        sockaddr_in any_port = loopback(0);
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&any_port), sizeof any_port), 0);
        // The backlog lets connect finish before accept is called, so the test needs no second
        // thread.
        ASSERT_EQ(::listen(listener.get(), 1), 0);
        const std::uint16_t server_port = port_of(listener.get());
        Socket client;
        sockaddr_in server = loopback(server_port);
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
        Socket accepted(::accept(listener.get(), nullptr, nullptr));
        ASSERT_NE(accepted.get(), INVALID_SOCKET);

        // Addresses stay in network order, as in the expected row below, while ports are in host
        // order.
        const std::uint32_t wanted[] = {::htonl(INADDR_LOOPBACK)};
        auto rows = pal::read_tcp_table(wanted);
        ASSERT_TRUE(rows) << rows.error().message();
        const pal::TcpRow expected{
            .established = true,
            .local_address = ::htonl(INADDR_LOOPBACK),
            .local_port = port_of(client.get()),
            .remote_address = ::htonl(INADDR_LOOPBACK),
            .remote_port = server_port,
        };
        // The row is taken by value so that its owner can be cleared for the comparison without
        // touching the table; the owner is checked separately afterwards.
        const auto found = std::find_if(rows->begin(), rows->end(), [&](pal::TcpRow row) {
            row.owning_pid = 0;
            return row == expected;
        });
        ASSERT_NE(found, rows->end());
        EXPECT_TRUE(found->owning_pid == pal::current_process_id() || found->owning_pid == 0) << found->owning_pid;

        const std::uint32_t elsewhere[] = {0x01020304};
        auto none = pal::read_tcp_table(elsewhere);
        ASSERT_TRUE(none) << none.error().message();
        EXPECT_TRUE(none->empty());
    }
    ::WSACleanup();
}

}  // namespace
