#include "eventlog/event_log.hpp"

#include <cstdio>

#include <date/date.h>
#include <fmt/core.h>

#include "pal/data_dir.hpp"

namespace vb {
namespace {

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS events (\n"
    "            id      INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            ts      TEXT NOT NULL,\n"
    "            kind    TEXT NOT NULL,\n"
    "            detail  TEXT,\n"
    "            pnl     REAL,\n"
    "            rule_id TEXT\n"
    "        );\n"
    "        CREATE INDEX IF NOT EXISTS idx_events_ts ON events(ts);";

constexpr std::chrono::seconds retention{15'552'000};  // 180 days

}  // namespace

std::filesystem::path event_log_path() { return pal::data_dir() / "events.db"; }

sqlite::Result<sqlite::Database> open_event_log() { return sqlite::Database::open_with_schema(event_log_path(), schema); }

std::string format_event_timestamp(SystemTime t) {
    using namespace std::chrono;
    const auto whole = floor<seconds>(t);
    const auto nanos = (t - whole).count();
    std::string text = date::format("%Y-%m-%dT%H:%M:%S", whole);
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
        else text += fmt::format(".{:09}", nanos);
    }
    return text + "+00:00";
}

sqlite::Result<void> append_event(SystemTime at, std::string_view kind, std::string_view detail,
                                  std::optional<double> pnl, std::optional<std::string_view> rule_id) {
    auto db = open_event_log();
    if (!db) return std::unexpected(std::move(db.error()));
    auto insert = db->prepare("INSERT INTO events (ts, kind, detail, pnl, rule_id) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    const std::string ts = format_event_timestamp(at);
    for (auto bound : {insert->bind(1, ts), insert->bind(2, kind), insert->bind(3, detail), insert->bind(4, pnl),
                       insert->bind(5, rule_id)}) {
        if (!bound) return bound;
    }
    return db->run(*insert);
}

sqlite::Result<void> delete_events_before(SystemTime now) {
    auto db = open_event_log();
    if (!db) return std::unexpected(std::move(db.error()));
    auto prune = db->prepare("DELETE FROM events WHERE ts < ?1");
    if (!prune) return std::unexpected(std::move(prune.error()));
    if (auto bound = prune->bind(1, format_event_timestamp(now - retention)); !bound) return bound;
    return db->run(*prune);
}

void log_event(std::string_view kind, std::string_view detail, std::optional<double> pnl,
               std::optional<std::string_view> rule_id) {
    if (auto written = append_event(std::chrono::system_clock::now(), kind, detail, pnl, rule_id); !written) {
        fmt::print(stderr, "[eventlog] write failed: {}\n", written.error());
    }
}

void open_events() {
    if (auto opened = open_event_log(); !opened) fmt::print(stderr, "[eventlog] open failed: {}\n", opened.error());
}

void prune_events() {
    if (auto pruned = delete_events_before(std::chrono::system_clock::now()); !pruned) {
        fmt::print(stderr, "[eventlog] prune failed: {}\n", pruned.error());
    }
}

}  // namespace vb
