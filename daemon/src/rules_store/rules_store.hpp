#pragma once
// The rule set's store: `rules.db`, with the copy in `rules.json` that stands
// in for it while another process keeps the service from reading it. A rule
// set that exists but cannot be read never gives way to no rules while a
// copy is kept.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "rules_store/rules_db.hpp"

namespace vb {

// The stored rule set: the database's row, or the copy when the database
// cannot be read, or lags behind the copy, or holds no row; with no copy, a
// database held by another process is read beside it and the copy made
// from it; the defaults and no owner when neither holds one. Never fails; a database that cannot be
// read is logged, is said by `rules_db_unread` until it is reached, and is
// to be tried again with `reach_rules_db`.
StoredRules load_rules(std::chrono::milliseconds busy_timeout = sqlite::default_busy_timeout);

// Makes `rules.json` from `rules.db` when there is no copy yet, reading the
// database beside whatever holds it: the installation does this before the
// service it installs starts, as a build that kept the rules in the database
// alone left no copy, and a process that opened the database then may hold
// it still. Nothing to do without a database or its row; the error says what
// could not be read or written.
std::expected<void, std::string> copy_rules_for_upgrade();

// Stores the rule set and its owner (none clears a stored owner) in the copy
// and the database. A failure of the database is logged and also returned,
// so that a request can answer it.
std::expected<void, std::string> save_rules(const RuleConfig& rules, const std::optional<std::string>& owner);

// The database could not be read at the load, and has been neither read nor
// written since.
bool rules_db_unread();

// Tries the unread database again. When the service knew a rule set (the
// copy's, or one saved since), `in_force` is written into it; when it knew
// none, its row is read. The rule set to put in force once the database is
// reached; none while it still cannot be.
std::optional<StoredRules> reach_rules_db(const StoredRules& in_force);

}  // namespace vb
