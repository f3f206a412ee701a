#pragma once
// `rules.db`: the rule set in force and the user who owns it, in one row,
// through one connection kept open between calls. Once it has read the file
// it holds it alone until `close_rules_db`, so no other process can take a
// lock that would keep the service from reading or writing its rules.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "state/rule_config.hpp"
#include "state/sqlite_db.hpp"

namespace vb {

std::filesystem::path rules_db_path();

// Opens `rules.db`, creating its folder, the file and the table, and adds the
// `owner` column to a table from before it.
sqlite::Result<sqlite::Database> open_rules_db(std::chrono::milliseconds busy_timeout = sqlite::default_busy_timeout);

struct StoredRules {
    RuleConfig rules;
    std::optional<std::string> owner;

    bool operator==(const StoredRules&) const = default;
};

// The stored row: none when no rule set was ever saved; the error when the
// file cannot be opened or read, or its row does not read as a rule set.
sqlite::Result<std::optional<StoredRules>> read_rules_row(std::chrono::milliseconds busy_timeout);

// The stored row as read through a connection of its own that shares the
// file with the processes holding it, as its readers' locks allow: for a
// file another process keeps the kept connection out of. It writes nothing,
// and a missing file fails it.
sqlite::Result<std::optional<StoredRules>> read_rules_row_shared(std::chrono::milliseconds busy_timeout);

// Creates or replaces the row (no owner clears a stored one).
sqlite::Result<void> write_rules_row(const StoredRules& stored, std::chrono::milliseconds busy_timeout);

// The kept connection is open: the service holds the file, and a failure to
// read it is of its row, not of another holder.
bool rules_db_held();

// Closes the kept connection, letting the file go with its log written into
// it: at the end of a run, and for a test that reads the file itself.
void close_rules_db();

}  // namespace vb
