// The network watch on the IP Helper table under Wine, whose statistics
// calls end the process: the watch must still see a new connection.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "env_var.hpp"
#include "netwatch/connection_snapshot.hpp"
#include "netwatch/netwatch_task.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace vb {
namespace {

class LoopbackConnection {
public:
    LoopbackConnection() {
        WSADATA wsa{};
        ::WSAStartup(MAKEWORD(2, 2), &wsa);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        client_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        connected_ = ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        server_ = ::accept(listener_, nullptr, nullptr);
    }
    ~LoopbackConnection() {
        for (const SOCKET s : {server_, client_, listener_}) ::closesocket(s);
        ::WSACleanup();
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool connected() const { return connected_ && server_ != INVALID_SOCKET; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET client_ = INVALID_SOCKET;
    SOCKET server_ = INVALID_SOCKET;
    bool connected_ = false;
};

bool under_wine() {
    const HMODULE system = ::GetModuleHandleW(L"ntdll.dll");
    return system != nullptr && ::GetProcAddress(system, "wine_get_version") != nullptr;
}

TEST(WindowsNetworkWatch, ReadsOwnersOnlyWhereTheStatisticsWouldEndTheProcess) {
    EXPECT_EQ(available_traffic_reading(), under_wine() ? TrafficReading::owners_only : TrafficReading::sent_bytes);
}

// The watch runs as in the service: a connection to a watched address raises
// the signal, and the process lives on. Wine tells no connection's owner, so
// this process's own connection stands in for another program's.
TEST(WindowsNetworkWatch, TaskSignalsANewLoopbackConnection) {
    if (!under_wine()) GTEST_SKIP() << "needs a connection of another process";
    test::set_env("VELBROOK_TEST_WATCHED_HOST", "127.0.0.1");
    LoopbackConnection connection;
    ASSERT_TRUE(connection.connected());
    Runtime runtime;
    auto shared = std::make_shared<NetwatchShared>(runtime.executor());
    const TaskHandle task = spawn_task(runtime.executor(), [shared] { return netwatch_task(shared); });
    auto changed = asio::co_spawn(runtime.executor(), shared->changes.wait_change(0), asio::use_future);
    EXPECT_EQ(changed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    task.abort();
    test::unset_env("VELBROOK_TEST_WATCHED_HOST");
}

}  // namespace
}  // namespace vb
