#pragma once
// Carries the service's time across restarts: resumes it from `clock.json`
// at start, and writes the record again when it has moved on enough to
// matter.

#include <filesystem>
#include <optional>

#include "clock/trading_clock.hpp"

namespace vb {

// Resumes the service's time from the record in `data_dir`, if it has one,
// and returns that record.
std::optional<ClockRecord> resume_clock_from(const std::filesystem::path& data_dir);

// A wall clock that reads more than `clock_anomaly_seconds` earlier than the
// `last` record is a clock set back while the service was not running: it is
// reported like a jump.
void report_clock_set_back(const ClockRecord& last);

// Whether `now` should replace the `written` record: when there is none, when
// the gap between the service's time and the wall clock changed by more than
// `clock_anomaly_seconds` (the wall clock moved), when the wall clock went
// back, or an hour after the last write.
bool clock_record_due(const std::optional<ClockRecord>& written, const ClockRecord& now);

}  // namespace vb
