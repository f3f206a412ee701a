/*
 * Drives the loopback listener with plain Winsock sockets, first as a rival for its port and then
 * as its clients. The system picks a free port, an environment variable points the listener at it,
 * and the same address serves both later connects. Order matters: the holder must close before the
 * listener can take the port, and one listener then serves both clients in turn.
 */
#include "pal/loopback_listener.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <string>

namespace {

// A socket of the test's own on 127.0.0.1, closed at the end.
class TestSocket {
public:
    TestSocket() {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    }
    ~TestSocket() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
        ::WSACleanup();
    }
    SOCKET get() const { return socket_; }
    void close() {
        ::closesocket(socket_);
        // Marked invalid so that the destructor does not close the same handle again.
        socket_ = INVALID_SOCKET;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

// The detector's port, moved to `port` while the test runs.
class MovedHttpsPort {
public:
    explicit MovedHttpsPort(std::uint16_t port) {
        ::_putenv_s("VELBROOK_ATTEMPT_HTTPS_PORT", std::to_string(port).c_str());
    }
    // An empty value makes _putenv_s remove the variable, so later tests in this process do not
    // see the moved port.
    ~MovedHttpsPort() { ::_putenv_s("VELBROOK_ATTEMPT_HTTPS_PORT", ""); }
};

TEST(LoopbackListener, ATakenPortIsRefusedAndAFreeOneServesItsClient) {
    TestSocket holder;
    sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    int length = sizeof address;
    // The socket was bound with port 0, so the system chose the port; this writes it into address
    // in network order, hence the ntohs below.
    ASSERT_EQ(::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const MovedHttpsPort moved(::ntohs(address.sin_port));
    EXPECT_FALSE(pal::listen_loopback(pal::DetectorPort::https)) << "another socket holds the port";

    holder.close();
    auto listener = pal::listen_loopback(pal::DetectorPort::https);
    ASSERT_TRUE(listener) << listener.error().message();
    TestSocket talking;
    ASSERT_EQ(::connect(talking.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(talking.get(), "GET", 3, 0), 3);
    talking.close();
    // The client has connected, sent and closed before this call; its connection and three bytes
    // wait in the queue, so one thread can play both sides.
    auto connection = listener->accept();
    ASSERT_TRUE(connection) << connection.error().message();
    std::array<unsigned char, 16> into{};
    auto received = connection->receive(into);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(into.begin(), into.begin() + static_cast<long>(*received)), "GET");
    EXPECT_EQ(connection->receive(into), 0u) << "the client closed";

    // A client that sends nothing: the receive ends at its time-out.
    TestSocket silent;
    ASSERT_EQ(::connect(silent.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    auto waiting = listener->accept();
    ASSERT_TRUE(waiting) << waiting.error().message();
    // The silent client stays open, so neither data nor a close can end the receive before this
    // second is up.
    waiting->set_receive_timeout(std::chrono::seconds(1));
    auto nothing = waiting->receive(into);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), pal::ReceiveFault::timed_out);
}

}  // namespace
