#include "schedule/clock_keeping.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "pal/clock.hpp"
#include "schedule/clock_check.hpp"
#include "state/clock_file.hpp"

namespace vb {
namespace {

constexpr UnixSeconds record_refresh_seconds = 3600;

}  // namespace

std::optional<ClockRecord> resume_clock_from(const std::filesystem::path& data_dir) {
    auto last = read_clock_file(clock_file_path(data_dir));
    if (last) resume_clock(*last);
    return last;
}

void report_clock_set_back(const ClockRecord& last) {
    const UnixSeconds set_back = last.wall - pal::system_now_seconds();
    if (set_back <= clock_anomaly_seconds) return;
    fmt::print(stderr, "[schedule] clock anomaly detected: wall clock set back by ~{}s while the service was not running\n",
               set_back);
    log_event("clock_anomaly", fmt::format("wall clock set back by ~{}s while the service was not running", set_back));
}

bool clock_record_due(const std::optional<ClockRecord>& written, const ClockRecord& now) {
    if (!written) return true;
    const UnixSeconds lag_change = (now.wall - now.guarded) - (written->wall - written->guarded);
    return std::abs(lag_change) > clock_anomaly_seconds || now.wall < written->wall ||
           now.wall - written->wall >= record_refresh_seconds;
}

}  // namespace vb
