#pragma once
// The machine's IPv4 TCP connection table: which processes hold which
// connections, and how many data bytes a connection has sent.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace pal {

struct TcpRow {
    bool established = false;
    std::uint32_t local_address = 0;   // IPv4 in network byte order (as in_addr.s_addr)
    std::uint16_t local_port = 0;
    std::uint32_t remote_address = 0;  // IPv4 in network byte order
    std::uint16_t remote_port = 0;
    std::uint32_t owning_pid = 0;      // 0 when the owner cannot be told

    bool operator==(const TcpRow&) const = default;
};

// The connections whose remote address is one of `remote_addresses`. On
// Linux the table is /proc/net/tcp, or the JSON file named by
// $VELBROOK_TCP_TABLE when set (tests): an array of objects with "local" and
// "remote" ("a.b.c.d:port"), "established" (default true), "pid" (default
// 0) and "sent_bytes" (absent: the statistics cannot be read).
std::expected<std::vector<TcpRow>, std::error_code> read_tcp_table(std::span<const std::uint32_t> remote_addresses);

// Asks the system to count the connection's sent data from now on. Linux
// always counts, so there it does nothing.
void enable_sent_bytes_statistics(const TcpRow& row);

// The data bytes the connection has sent, or none when that cannot be read.
// Only where sent_bytes_statistics_available.
std::optional<std::uint64_t> sent_data_bytes(const TcpRow& row);

// Whether this system can tell a connection's sent bytes at all. Wine lists
// the statistics calls but ends the calling process in them, so the answer
// never comes from calling them.
bool sent_bytes_statistics_available();

std::uint32_t current_process_id();

// The rows of /proc/net/tcp text (header line first), with the socket inode
// of each; rows that do not parse are skipped.
struct ProcTcpRow {
    TcpRow row;
    std::uint64_t inode = 0;
};
std::vector<ProcTcpRow> parse_proc_net_tcp(std::string_view text);

}  // namespace pal
