#include "netwatch/connection_snapshot.hpp"

#include <iterator>

#include "pal/tcp_table.hpp"

namespace vb {
namespace {

constexpr std::uint64_t change_threshold_bytes = 200;

}  // namespace

TrafficReading available_traffic_reading() {
    return pal::sent_bytes_statistics_available() ? TrafficReading::sent_bytes : TrafficReading::owners_only;
}

ConnectionSnapshot read_connection_snapshot(const std::vector<std::uint32_t>& watched, StatisticsEnabled& enabled,
                                            std::uint32_t own_pid, TrafficReading reading) {
    ConnectionSnapshot snapshot;
    const auto rows = pal::read_tcp_table(watched);
    if (!rows) return snapshot;
    for (const pal::TcpRow& row : *rows) {
        if (!row.established || row.owning_pid == own_pid) continue;
        const ConnectionKey key{row.local_port, row.remote_address, row.remote_port};
        if (reading == TrafficReading::owners_only) {
            snapshot[key] = 0;
            continue;
        }
        if (enabled.insert(key).second) pal::enable_sent_bytes_statistics(row);
        snapshot[key] = pal::sent_data_bytes(row).value_or(0);
    }
    if (reading == TrafficReading::owners_only) return snapshot;
    std::erase_if(enabled, [&](const ConnectionKey& key) { return !snapshot.contains(key); });
    return snapshot;
}

bool snapshot_changed(const ConnectionSnapshot& current, const ConnectionSnapshot& next) {
    for (const auto& [key, sent] : next) {
        const auto known = current.find(key);
        if (known == current.end()) return true;
        const std::uint64_t more = sent > known->second ? sent - known->second : 0;
        if (more >= change_threshold_bytes) return true;
    }
    return false;
}

}  // namespace vb
