#pragma once
// What the network watch sees of the connections to the broker's API: per
// connection of another process, the data bytes it has sent so far, and
// whether a new reading shows new traffic.

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace vb {

// A connection as the watch tells connections apart; the local address is
// not part of it.
struct ConnectionKey {
    std::uint16_t local_port = 0;
    std::uint32_t remote_address = 0;
    std::uint16_t remote_port = 0;

    auto operator<=>(const ConnectionKey&) const = default;
};

using ConnectionSnapshot = std::map<ConnectionKey, std::uint64_t>;  // to data bytes sent (0: unreadable)
using StatisticsEnabled = std::set<ConnectionKey>;

// What the watch reads of each connection: its sent bytes, or only which
// process holds it (a system that cannot tell the bytes: then only new
// connections count).
enum class TrafficReading { sent_bytes, owners_only };

// Decided once per process, from what the system can tell.
TrafficReading available_traffic_reading();

// The established connections of processes other than `own_pid` to the
// watched addresses. When reading sent bytes, statistics are switched on
// once per new connection and `enabled` forgets the connections that are
// gone; reading owners only, every value is 0 and `enabled` is not
// touched. A failed table read gives an empty snapshot and leaves `enabled`
// as it was.
ConnectionSnapshot read_connection_snapshot(const std::vector<std::uint32_t>& watched, StatisticsEnabled& enabled,
                                            std::uint32_t own_pid, TrafficReading reading);

// A connection not seen before, or one that sent at least 200 more bytes.
// Connections that closed never count.
bool snapshot_changed(const ConnectionSnapshot& current, const ConnectionSnapshot& next);

}  // namespace vb
