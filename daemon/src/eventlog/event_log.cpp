/*
 * Rows take one of two ways into the database. log_event stamps a row and hands it to a
 * process-wide queue, whose thread splits each batch by file and writes every run in one
 * transaction; append_event and the pruning work on the caller's thread. Times are stored as text
 * and pruned by comparing text, so both sides must come from format_event_timestamp.
 */
#include "eventlog/event_log.hpp"

#include <algorithm>
#include <cstdio>

#include <date/date.h>
#include <fmt/core.h>

#include "pal/data_dir.hpp"

namespace vb {
namespace {

// Runs at every open, which IF NOT EXISTS makes harmless. For the same reason a column added here
// would not reach a file that already has the table.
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

// 180 × 86,400 seconds.
constexpr std::chrono::seconds retention{15'552'000};  // 180 days
// Counts events the writer has not yet taken; the batch it is writing comes on top.
constexpr std::size_t most_waiting = 1024;

// Opens no transaction itself and stops at the first failure, leaving the caller to undo the rows
// already inserted.
sqlite::Result<void> insert_rows(sqlite::Database& db, std::span<const QueuedEvent> events) {
    auto insert = db.prepare("INSERT INTO events (ts, kind, detail, pnl, rule_id) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (const QueuedEvent& event : events) {
        // One prepared statement serves all rows, and SQLite refuses new bindings on a statement
        // that has been stepped but not reset.
        insert->reset();
        const std::string ts = format_event_timestamp(event.at);
        // All five binds run, in order, before the loop looks at the first result.
        for (auto bound : {insert->bind(1, ts), insert->bind(2, event.kind), insert->bind(3, event.detail),
                           insert->bind(4, event.pnl), insert->bind(5, event.rule_id)}) {
            if (!bound) return bound;
        }
        if (auto ran = db.run(*insert); !ran) return ran;
    }
    return {};
}

// Each run of events for one file in one transaction.
void write_batch(std::vector<QueuedEvent>& batch) {
    for (auto first = batch.begin(); first != batch.end();) {
        // Only neighbours are joined, which keeps the order of events: files A, A, B, A give three
        // transactions of two, one and one rows.
        const auto end = std::find_if(first, batch.end(), [&](const QueuedEvent& e) { return e.file != first->file; });
        // A failed run is reported and passed over, so the runs after it still get their try.
        if (auto written = append_events(first->file, std::span(first, end)); !written) {
            fmt::print(stderr, "[eventlog] write failed: {}\n", written.error());
        }
        first = end;
    }
}

// The first call builds the queue and starts its thread; C++ makes that initialization safe when
// several threads arrive together.
EventQueue& event_queue() {
    // Never destroyed: events logged while the process ends may still come.
    static auto* queue = new EventQueue(most_waiting, write_batch);
    return *queue;
}

}  // namespace

std::filesystem::path event_log_path() { return pal::data_dir() / "events.db"; }

sqlite::Result<sqlite::Database> open_event_log() { return sqlite::Database::open_with_schema(event_log_path(), schema); }

std::string format_event_timestamp(SystemTime t) {
    using namespace std::chrono;
    // Rounds down even before 1970, so the remainder is not negative: -0.5 s becomes second -1
    // plus 500,000,000 ns.
    const auto whole = floor<seconds>(t);
    const auto nanos = (t - whole).count();
    std::string text = date::format("%Y-%m-%dT%H:%M:%S", whole);
    if (nanos != 0) {
        // Picks the shortest of three widths that loses nothing: 120,000,000 ns gives ".120",
        // 120,500,000 gives ".120500" and 1 gives ".000000001".
        if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
        else text += fmt::format(".{:09}", nanos);
    }
    return text + "+00:00";
}

sqlite::Result<void> append_events(const std::filesystem::path& file, std::span<const QueuedEvent> events) {
    auto db = sqlite::Database::open_with_schema(file, schema);
    if (!db) return std::unexpected(std::move(db.error()));
    if (auto begun = db->execute_batch("BEGIN"); !begun) return begun;
    auto inserted = insert_rows(*db, events);
    if (inserted) inserted = db->execute_batch("COMMIT");
    // Also reached when COMMIT itself fails. The rollback's own result is dropped so that the
    // caller gets the first error.
    if (!inserted) (void)db->execute_batch("ROLLBACK");
    return inserted;
}

sqlite::Result<void> append_event(SystemTime at, std::string_view kind, std::string_view detail,
                                  std::optional<double> pnl, std::optional<std::string_view> rule_id) {
    const QueuedEvent event{event_log_path(), at, std::string(kind), std::string(detail), pnl,
                            rule_id ? std::optional<std::string>(*rule_id) : std::nullopt};
    return append_events(event.file, std::span(&event, 1));
}

sqlite::Result<void> delete_events_before(SystemTime now) {
    auto db = open_event_log();
    if (!db) return std::unexpected(std::move(db.error()));
    auto prune = db->prepare("DELETE FROM events WHERE ts < ?1");
    if (!prune) return std::unexpected(std::move(prune.error()));
    // Text order matches time order despite the varying fraction, because '+' sorts before '.' and
    // before digits: "09+00:00" comes before "09.120+00:00". A row exactly 180 days old stays.
    if (auto bound = prune->bind(1, format_event_timestamp(now - retention)); !bound) return bound;
    return db->run(*prune);
}

void log_event(std::string_view kind, std::string_view detail, std::optional<double> pnl,
               std::optional<std::string_view> rule_id) {
    // The views are copied into owned strings, since the row may be written after the caller's
    // text is gone.
    event_queue().push(QueuedEvent{event_log_path(), std::chrono::system_clock::now(), std::string(kind),
                                   std::string(detail), pnl,
                                   rule_id ? std::optional<std::string>(*rule_id) : std::nullopt});
}

bool write_logged_events(std::chrono::milliseconds limit) { return event_queue().wait_written(limit); }

void open_events() {
    // Opening is the whole purpose, as it applies the schema; the handle is let go at once.
    if (auto opened = open_event_log(); !opened) fmt::print(stderr, "[eventlog] open failed: {}\n", opened.error());
}

void prune_events() {
    if (auto pruned = delete_events_before(std::chrono::system_clock::now()); !pruned) {
        fmt::print(stderr, "[eventlog] prune failed: {}\n", pruned.error());
    }
}

}  // namespace vb
