#pragma once
// `rules.db`: the rule set in force and the user who owns it, in one row.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "state/rule_config.hpp"
#include "state/sqlite_db.hpp"

namespace vb {

std::filesystem::path rules_db_path();

// Opens `rules.db`, creating its folder, the file and the table, and adds the
// `owner` column to a table from before it.
sqlite::Result<sqlite::Database> open_rules_db();

struct StoredRules {
    RuleConfig rules;
    std::optional<std::string> owner;
};

// The stored rule set, or the defaults and no owner on any problem.
StoredRules load_rules();

// Stores the rule set and its owner (none clears a stored owner). A failure is
// logged and also returned, so that a request can answer it.
std::expected<void, std::string> save_rules(const RuleConfig& rules, const std::optional<std::string>& owner);

}  // namespace vb
