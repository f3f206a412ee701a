#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include "netwatch/api_addresses.hpp"
#include "netwatch/connection_snapshot.hpp"
#include "netwatch/netwatch_task.hpp"
#include "pal/tcp_table.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "test_files.hpp"

namespace vb {
namespace {

std::uint32_t ip(const char* text) { return ::inet_addr(text); }

// Points the connection table at a file the test writes.
class FakeTcpTable {
public:
    FakeTcpTable() { ::setenv("VELBROOK_TCP_TABLE", path().c_str(), 1); }
    ~FakeTcpTable() { ::unsetenv("VELBROOK_TCP_TABLE"); }

    void write(std::string_view rows) const { test::write_all(path(), rows); }
    void remove() const { std::filesystem::remove(path()); }
    std::filesystem::path path() const { return dir_ / "tcp.json"; }

private:
    test::TempDir dir_{"tcp-table"};
};

TEST(ProcNetTcp, RowsWithStateAddressesPortsAndInode) {
    const std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 5151 1 0 100 0 0 10 0\n"
        "   1: 0200000A:C350 0100007F:01BB 01 00000000:00000000 02:000A7A2B 00000000  1000        0 6262 2 0 20 4 30 10 -1\n"
        "   2: garbage\n"
        "   3: 0100007F:XYZW 0100007F:01BB 01 00000000:00000000 00:00000000 00000000  1000        0 7373\n";
    const auto rows = pal::parse_proc_net_tcp(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row, (pal::TcpRow{false, ip("127.0.0.1"), 8080, 0, 0, 0}));
    EXPECT_EQ(rows[0].inode, 5151u);
    EXPECT_EQ(rows[1].row, (pal::TcpRow{true, ip("10.0.0.2"), 50000, ip("127.0.0.1"), 443, 0}));
    EXPECT_EQ(rows[1].inode, 6262u);
}

// The Linux table: a loopback connection of this process, with its owner
// and the data bytes it sent.
TEST(ProcNetTcp, RealTableNamesOwnerAndSentBytes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip("127.0.0.1");
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int server = ::accept(listener, nullptr, nullptr);
    const std::string payload(1234, 'x');
    ASSERT_EQ(::send(client, payload.data(), payload.size(), 0), static_cast<ssize_t>(payload.size()));
    char sink[2048];
    std::size_t received = 0;
    for (int reads = 0; reads < 100 && received < payload.size(); ++reads) {
        const ssize_t n = ::recv(server, sink, sizeof sink, 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }

    const std::uint32_t watched[] = {ip("127.0.0.1")};
    const auto rows = pal::read_tcp_table(watched);
    ASSERT_TRUE(rows.has_value());
    const auto client_row = std::find_if(rows->begin(), rows->end(), [&](const pal::TcpRow& row) {
        return row.remote_port == ntohs(address.sin_port) && row.established;
    });
    ASSERT_NE(client_row, rows->end());
    EXPECT_EQ(client_row->owning_pid, pal::current_process_id());
    EXPECT_EQ(pal::sent_data_bytes(*client_row), payload.size());
    ::close(server);
    ::close(client);
    ::close(listener);
}

struct Tick {
    const char* name;
    std::optional<std::string> table;  // none: the table cannot be read
    bool changed;
    std::size_t connections;
};

TEST(NetworkWatch, SignalsNewConnectionsAndNewTraffic) {
    FakeTcpTable table;
    const std::uint32_t own_pid = 99;
    const std::vector<std::uint32_t> watched{ip("127.0.0.1"), ip("127.0.0.2")};
    const auto browser = [](int sent) {
        return R"({"local":"127.0.0.1:50001","remote":"127.0.0.1:443","pid":4242,"sent_bytes":)" + std::to_string(sent) + "}";
    };
    const std::string own = R"({"local":"127.0.0.1:50002","remote":"127.0.0.2:443","pid":99,"sent_bytes":1})";
    const std::string other_host = R"({"local":"127.0.0.1:50003","remote":"127.0.0.9:443","pid":4242})";
    const std::string closing = R"({"local":"127.0.0.1:50004","remote":"127.0.0.2:443","pid":7,"established":false})";
    const std::string no_statistics = R"({"local":"127.0.0.1:50005","remote":"127.0.0.2:80","pid":7})";
    const Tick ticks[] = {
        {"nothing to see", "[]", false, 0},
        {"the service's own, closing and unwatched connections", "[" + own + "," + other_host + "," + closing + "]",
         false, 0},
        {"a browser connects", "[" + browser(1000) + "]", true, 1},
        {"199 bytes more", "[" + browser(1199) + "]", false, 1},
        {"200 bytes more", "[" + browser(1399) + "]", true, 1},
        {"a count that went down", "[" + browser(5) + "]", false, 1},
        {"unreadable statistics on a new connection", "[" + browser(5) + "," + no_statistics + "]", true, 2},
        {"connections close", "[]", false, 0},
        {"a connection comes back", "[" + browser(5) + "]", true, 1},
        {"the table cannot be read", std::nullopt, false, 0},
        {"a good read after a failed one", "[" + browser(5) + "]", true, 1},
    };
    ConnectionSnapshot current;
    StatisticsEnabled enabled;
    for (const Tick& tick : ticks) {
        if (tick.table) table.write(*tick.table);
        else table.remove();
        ConnectionSnapshot next = read_connection_snapshot(watched, enabled, own_pid, TrafficReading::sent_bytes);
        EXPECT_EQ(snapshot_changed(current, next), tick.changed) << tick.name;
        EXPECT_EQ(next.size(), tick.connections) << tick.name;
        if (tick.table) {
            EXPECT_EQ(enabled.size(), tick.connections) << tick.name;
        }
        current = std::move(next);
    }
    EXPECT_EQ(current.at(ConnectionKey{50001, ip("127.0.0.1"), 443}), 5u);
}

// Where the system cannot tell sent bytes, only a new connection of
// another process counts, and the statistics are never switched on.
TEST(NetworkWatch, ReadingOwnersOnlySignalsNewConnectionsAlone) {
    FakeTcpTable table;
    const std::uint32_t own_pid = 99;
    const std::vector<std::uint32_t> watched{ip("127.0.0.1")};
    const auto row = [](int port, int pid, int sent) {
        return R"({"local":"127.0.0.1:)" + std::to_string(port) + R"(","remote":"127.0.0.1:443","pid":)" +
               std::to_string(pid) + R"(,"sent_bytes":)" + std::to_string(sent) + "}";
    };
    const Tick ticks[] = {
        {"a browser connects", "[" + row(50001, 4242, 10) + "]", true, 1},
        {"it sends a lot more", "[" + row(50001, 4242, 90000) + "]", false, 1},
        {"the service's own connection", "[" + row(50001, 4242, 90000) + "," + row(50002, 99, 1) + "]", false, 1},
        {"a second browser connection", "[" + row(50001, 4242, 90000) + "," + row(50003, 4242, 1) + "]", true, 2},
    };
    ConnectionSnapshot current;
    StatisticsEnabled enabled;
    for (const Tick& tick : ticks) {
        table.write(*tick.table);
        ConnectionSnapshot next = read_connection_snapshot(watched, enabled, own_pid, TrafficReading::owners_only);
        EXPECT_EQ(snapshot_changed(current, next), tick.changed) << tick.name;
        EXPECT_EQ(next.size(), tick.connections) << tick.name;
        EXPECT_TRUE(std::ranges::all_of(next, [](const auto& entry) { return entry.second == 0; })) << tick.name;
        EXPECT_TRUE(enabled.empty()) << tick.name;
        current = std::move(next);
    }
}

TEST(NetworkWatch, WatchedAddressesAreIpv4InTableOrder) {
    EXPECT_EQ(ipv4_addresses({"::1", "127.0.0.2", "127.0.0.1", "127.0.0.2", "not an address"}),
              (std::vector<std::uint32_t>{ip("127.0.0.1"), ip("127.0.0.2")}));

    Runtime runtime;
    const auto resolved =
        asio::co_spawn(runtime.executor(), resolve_host_addresses({"127.0.0.2", "::1", "0.0.0.0", "127.0.0.1"}),
                       asio::use_future)
            .get();
    EXPECT_EQ(resolved, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "::1"}));
}

TEST(NetworkWatch, RefreshKeepsTheLastAddressesWhenNoneResolve) {
    Runtime runtime;
    NetwatchShared shared(runtime.executor());
    const auto refresh = [&] { asio::co_spawn(runtime.executor(), refresh_watched_addresses(shared), asio::use_future).get(); };

    ::setenv("VELBROOK_TEST_WATCHED_HOST", "127.0.0.3", 1);
    refresh();
    EXPECT_EQ(shared.watched_addresses.value, (std::vector<std::uint32_t>{ip("127.0.0.3")}));
    ::unsetenv("VELBROOK_TEST_WATCHED_HOST");
    refresh();
    EXPECT_EQ(shared.watched_addresses.value, (std::vector<std::uint32_t>{ip("127.0.0.3")}));
}

TEST(NetworkWatch, TaskRaisesTheSignalForABrowserConnection) {
    FakeTcpTable table;
    table.write(R"([{"local":"127.0.0.1:50001","remote":"127.0.0.1:443","pid":4242,"sent_bytes":10}])");
    ::setenv("VELBROOK_TEST_WATCHED_HOST", "127.0.0.1", 1);
    Runtime runtime;
    auto shared = std::make_shared<NetwatchShared>(runtime.executor());
    const TaskHandle task = spawn_task(runtime.executor(), [shared] { return netwatch_task(shared); });

    auto changed = asio::co_spawn(runtime.executor(), shared->changes.wait_change(0), asio::use_future);
    EXPECT_EQ(changed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    task.abort();
    ::unsetenv("VELBROOK_TEST_WATCHED_HOST");
}

}  // namespace
}  // namespace vb
