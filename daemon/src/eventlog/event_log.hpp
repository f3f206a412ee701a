#pragma once
// `events.db`: the lasting record of what enforcement did. The service only
// adds rows and prunes old ones; it never reads them back. Rows are written
// by the event queue's own thread, so no task waits on the file.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "eventlog/event_queue.hpp"
#include "state/sqlite_db.hpp"

namespace vb {

std::filesystem::path event_log_path();

// Opens `events.db` (creating its folder, the file and the schema).
sqlite::Result<sqlite::Database> open_event_log();

// Queues one row stamped with the system clock, for the log of the data
// folder of now. Never waits and never fails its caller: a failed write is
// printed on standard error and its events are lost; an event that finds
// 1,024 others waiting is dropped, and the drops are counted on standard
// error.
void log_event(std::string_view kind, std::string_view detail, std::optional<double> pnl = std::nullopt,
               std::optional<std::string_view> rule_id = std::nullopt);

// Waits until every event logged before the call is written (or dropped), at
// most `limit`: before the process ends, and in tests. False when some are
// still waiting then.
bool write_logged_events(std::chrono::milliseconds limit);

// Opens the log once, so that a new data folder has it with its schema from
// the start; a failure is printed, never returned.
void open_events();

// Deletes rows older than 180 days; a failure is printed, never returned.
void prune_events();

// "2025-03-07T18:04:09+00:00", with a fraction of 3, 6 or 9 digits only when
// the sub-second part is not zero.
std::string format_event_timestamp(SystemTime t);

// The writes behind `log_event` (one transaction for the batch, into the
// batch's file) and `prune_events`, with the time given.
sqlite::Result<void> append_events(const std::filesystem::path& file, std::span<const QueuedEvent> events);
sqlite::Result<void> append_event(SystemTime at, std::string_view kind, std::string_view detail,
                                  std::optional<double> pnl, std::optional<std::string_view> rule_id);
sqlite::Result<void> delete_events_before(SystemTime now);

}  // namespace vb
