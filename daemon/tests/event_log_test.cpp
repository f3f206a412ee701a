/*
 * Checks the event log from the call that logs to the rows in the SQLite file. `log_event` only
 * queues; a writer on another thread stores the batches, so a test must wait with
 * `write_logged_events` before it looks at rows or at what was printed. The fixture gives each
 * test its own data folder and reads back through a separate connection. The last tests hold the
 * file from a second connection to show what a reader and a writer elsewhere do to the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include <date/date.h>
#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "data_dir_env.hpp"

namespace vb {
namespace {

using namespace std::chrono;

SystemTime at(date::sys_days day, nanoseconds since_midnight) { return SystemTime{day} + since_midnight; }

// The fraction has no digits, three, six or nine, the fewest that lose nothing: 123,400 ns needs
// nine, since six would drop the last 400 ns.
TEST(EventTimestamp, FractionOnlyWhenNeededWithTheFewestDigitGroups) {
    const auto day = date::sys_days{date::year{2025} / 3 / 7};
    const nanoseconds base = hours{18} + minutes{4} + seconds{9};
    struct Case {
        nanoseconds fraction;
        const char* text;
    };
    const Case cases[] = {
        {nanoseconds{0}, "2025-03-07T18:04:09+00:00"},
        {milliseconds{250}, "2025-03-07T18:04:09.250+00:00"},
        {milliseconds{500}, "2025-03-07T18:04:09.500+00:00"},
        {microseconds{1}, "2025-03-07T18:04:09.000001+00:00"},
        {nanoseconds{123'400}, "2025-03-07T18:04:09.000123400+00:00"},
        {nanoseconds{1}, "2025-03-07T18:04:09.000000001+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_event_timestamp(at(day, base + c.fraction)), c.text);
    }
    // Before 1970 the count is negative, here 3599.5 seconds below zero. The seconds must be
    // rounded down: cutting toward zero would give 23:00:01 and a negative fraction.
    EXPECT_EQ(format_event_timestamp(at(date::sys_days{date::year{1969} / 12 / 31}, hours{23} + milliseconds{500})),
              "1969-12-31T23:00:00.500+00:00");
}

// The optional fields keep NULL apart from 0 and from empty text.
struct Row {
    std::int64_t id;
    std::string ts, kind, detail;
    std::optional<double> pnl;
    std::optional<std::string> rule_id;
};

class EventLog : public ::testing::Test {
protected:
    // The rows written once every event logged so far is.
    std::vector<Row> rows() {
        // Without this wait the query could run before the writer has stored the queued events.
        EXPECT_TRUE(write_logged_events(std::chrono::seconds(30)));
        auto db = sqlite::Database::open(event_log_path());
        EXPECT_TRUE(db);
        auto select = db->prepare("SELECT id, ts, kind, detail, pnl, rule_id FROM events ORDER BY id");
        EXPECT_TRUE(select);
        std::vector<Row> out;
        // A step that fails ends the loop just like the last row, and the guard bounds it, so an
        // error shows up as missing rows and not as a hang.
        for (int guard = 0; guard < 5000 && select->step().value_or(false); ++guard) {
            Row r{select->column_int64(0), select->column_text(1), select->column_text(2), select->column_text(3), {}, {}};
            if (!select->column_is_null(4)) r.pnl = std::stod(select->column_text(4));
            if (!select->column_is_null(5)) r.rule_id = select->column_text(5);
            out.push_back(r);
        }
        return out;
    }

    test::ScratchDataDir data_{"eventlog"};
};

TEST_F(EventLog, FirstEventCreatesFolderFileTableAndIndex) {
    // Nothing is opened beforehand: the first event itself must bring about the folder, the file
    // and the table.
    log_event("flatten", "tradovate: positions not confirmed flat — breach remains pending");
    log_event("rule_breach", "group=tradovate, pnl=-512.5", -512.5, "daily_loss");
    const auto written = rows();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].id, 1);
    EXPECT_EQ(written[0].kind, "flatten");
    EXPECT_EQ(written[0].detail, "tradovate: positions not confirmed flat — breach remains pending");
    EXPECT_FALSE(written[0].pnl) << "NULL, not 0";
    EXPECT_FALSE(written[0].rule_id) << "NULL, not empty";
    EXPECT_TRUE(written[0].ts.ends_with("+00:00"));
    EXPECT_EQ(written[1].pnl, -512.5);
    EXPECT_EQ(written[1].rule_id, "daily_loss");

    auto db = sqlite::Database::open(event_log_path());
    auto index = db->prepare("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_events_ts'");
    ASSERT_TRUE(index && index->step().value_or(false));
    EXPECT_EQ(index->column_int64(0), 1);
}

TEST_F(EventLog, TextIsStoredAsGivenNeverRunAsSql) {
    const std::string hostile = "x'); DROP TABLE events; --";
    log_event(hostile, hostile, std::nullopt, hostile);
    // This row can be stored only if the table outlived the text before it.
    log_event("after", "still here");
    const auto written = rows();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].kind, hostile);
    EXPECT_EQ(written[0].rule_id, hostile);
}

TEST_F(EventLog, PruneDeletesRowsOlderThan180Days) {
    const SystemTime now = at(date::sys_days{date::year{2026} / 12 / 16}, hours{15});
    // 180 days are 180 × 86,400 = 15,552,000 seconds. The row of exactly that age stays and the
    // one a second older goes, so the limit itself is kept.
    ASSERT_TRUE(append_event(now - seconds{15'552'001}, "old", "180 days and a second", {}, {}));
    ASSERT_TRUE(append_event(now - seconds{15'552'000}, "edge", "exactly 180 days", {}, {}));
    ASSERT_TRUE(append_event(now - days{179}, "kept", "179 days", {}, {}));
    ASSERT_TRUE(delete_events_before(now));
    const auto kept = rows();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].kind, "edge");
    EXPECT_EQ(kept[1].kind, "kept");
}

TEST_F(EventLog, UnwritableDataFolderIsReportedOncePerCallAndNotThrown) {
    // A plain file at the folder's path makes opening the log fail for both the write and the
    // prune.
    test::write_all(data_.data_dir(), "a file where the folder should be");
    for (const char* expected : {"[eventlog] write failed: ", "[eventlog] prune failed: "}) {
        ::testing::internal::CaptureStderr();
        if (std::string_view(expected).find("write") != std::string_view::npos) {
            log_event("flatten", "x");
            // True although the write failed: it tells that the queued events were dealt with, not
            // that they were stored.
            ASSERT_TRUE(write_logged_events(std::chrono::seconds(30)));
        } else {
            prune_events();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.starts_with(expected)) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
}

// Another process's connection to the log, kept open by the test.
struct OtherConnection {
    explicit OtherConnection(const char* first) {
        EXPECT_TRUE(db->execute_batch(first));
    }
    // Opened before the constructor's body runs, as member initializers come first, so the
    // statement there has a connection to run on. It closes with the object, which also ends a
    // transaction still open.
    std::optional<sqlite::Database> db = sqlite::Database::open(event_log_path()).value();
};

TEST_F(EventLog, AReaderHoldingATransactionOpenHoldsNoWriteBack) {
    // The table must exist before the reader can select from it.
    open_events();
    // A plain BEGIN takes no lock yet; the SELECT is what starts the snapshot that the reader then
    // holds.
    OtherConnection reader("BEGIN; SELECT count(*) FROM events;");
    log_event("user_switch", "written while the reader holds its snapshot");
    // Without the write-ahead log the insert would wait for the reader's
    // lock and fail once the busy timeout ran out.
    ::testing::internal::CaptureStderr();
    const auto written = rows();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].detail, "written while the reader holds its snapshot");
}

TEST_F(EventLog, AWriterHeldBackDropsEventsPastTheBoundAndCountsThem) {
    open_events();
    {
        // Holds the file's write lock: the log's writer waits for it.
        OtherConnection writer("BEGIN IMMEDIATE;");
        log_event("first", "taken by the writer, which then waits");
        // Every call returns at once, however long the writer waits.
        for (int i = 0; i < 3000; ++i) log_event("flood", std::to_string(i));
        // With no time to wait the answer is false, since the writer cannot store anything while
        // the lock is held.
        EXPECT_FALSE(write_logged_events(std::chrono::milliseconds(0)));
        // Gives up the lock. Without it `rows` would wait for a writer that cannot go on.
        ASSERT_TRUE(writer.db->execute_batch("COMMIT"));
    }
    ::testing::internal::CaptureStderr();
    const auto written = rows();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // When the writer takes its first batch depends on the threads' timing:
    // it may take the first event alone, a part of the flood, or nothing
    // before the queue is full. Either way, while held back it keeps the
    // batch in hand and a bound's worth behind it, drops what comes later
    // (the oldest are kept, so the rows stay in order) and counts every
    // event it dropped.
    ASSERT_GE(written.size(), 1024u);
    // Fewer than the 3001 events logged, so at least one must have been dropped.
    ASSERT_LT(written.size(), 3001u);
    EXPECT_EQ(written[0].kind, "first");
    std::vector<int> flood;
    for (auto row = written.begin() + 1; row != written.end(); ++row) flood.push_back(std::stoi(row->detail));
    // Sorted and without equal neighbours means strictly rising: gaps from dropped events are
    // fine, a repeated or reordered event is not.
    EXPECT_TRUE(std::is_sorted(flood.begin(), flood.end()) &&
                std::adjacent_find(flood.begin(), flood.end()) == flood.end());
    // The writer may report its losses in more than one line, so the counts are added up.
    std::size_t dropped = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::size_t count = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[eventlog] %zu events dropped: the log fell behind", &count), 1) << line;
        // `sscanf` returns 1 as soon as the number is read, whatever follows it, so the whole line
        // is rebuilt and compared.
        EXPECT_EQ(line, fmt::format("[eventlog] {} events dropped: the log fell behind", count));
        dropped += count;
    }
    // Stored and dropped events must add up to all 3001: with 1030 rows written, the lines must
    // count 1971.
    EXPECT_EQ(dropped, 3001 - written.size()) << log;
}

}  // namespace
}  // namespace vb
