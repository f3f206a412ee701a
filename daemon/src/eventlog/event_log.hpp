#pragma once
// `events.db`: the lasting record of what enforcement did. The service only
// adds rows and prunes old ones; it never reads them back.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state/sqlite_db.hpp"

namespace vb {

std::filesystem::path event_log_path();

// Opens `events.db` (creating its folder, the file and the schema).
sqlite::Result<sqlite::Database> open_event_log();

// Writes one row stamped with the system clock. Never fails its caller: a
// failure is printed on standard error and the event is lost.
void log_event(std::string_view kind, std::string_view detail, std::optional<double> pnl = std::nullopt,
               std::optional<std::string_view> rule_id = std::nullopt);

// Opens the log once, so that a new data folder has it with its schema from
// the start; a failure is printed, never returned.
void open_events();

// Deletes rows older than 180 days; a failure is printed, never returned.
void prune_events();

using SystemTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2025-03-07T18:04:09+00:00", with a fraction of 3, 6 or 9 digits only when
// the sub-second part is not zero.
std::string format_event_timestamp(SystemTime t);

// The two steps behind `log_event` and `prune_events`, with the time given.
sqlite::Result<void> append_event(SystemTime at, std::string_view kind, std::string_view detail,
                                  std::optional<double> pnl, std::optional<std::string_view> rule_id);
sqlite::Result<void> delete_events_before(SystemTime now);

}  // namespace vb
