#pragma once
// The rows of the data directory's event log, as (kind, detail), oldest
// first, once every event logged so far is written; none when there is no
// log yet.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "eventlog/event_log.hpp"

namespace vb::test {

inline std::vector<std::pair<std::string, std::string>> event_rows() {
    std::vector<std::pair<std::string, std::string>> rows;
    if (!write_logged_events(std::chrono::seconds(30))) return rows;
    if (!std::filesystem::exists(event_log_path())) return rows;
    auto db = sqlite::Database::open(event_log_path());
    if (!db) return rows;
    auto select = db->prepare("SELECT kind, detail FROM events ORDER BY id");
    if (!select) return rows;
    for (int guard = 0; guard < 1000 && select->step().value_or(false); ++guard) {
        rows.emplace_back(select->column_text(0), select->column_text(1));
    }
    return rows;
}

}  // namespace vb::test
