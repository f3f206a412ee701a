#include "rules_store/rules_store.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "rules_store/rules_copy.hpp"

namespace vb {
namespace {

// Written by the load and under the rule-set update, read by the status.
std::atomic<bool> database_unread{false};
// The service holds a rule set it read or was given, not the defaults of a
// store that never held one.
std::atomic<bool> rules_known{false};

// While the database is held by another process, a save does not wait for it.
std::chrono::milliseconds database_wait() {
    return database_unread ? sqlite::held_file_wait : sqlite::default_busy_timeout;
}

void mark_reached() {
    if (database_unread.exchange(false)) fmt::print(stderr, "[rules_store] rules.db can be read again\n");
}

// The copy first, marked as ahead of the database, then the database: the
// copy is never older than the database, whichever write fails.
std::expected<void, std::string> store_both(const StoredRules& stored) {
    rules_known = true;
    if (auto copied = write_rules_copy(KeptRules{stored, false}); !copied) {
        return std::unexpected(fmt::format("rules.json: {}", copied.error().message()));
    }
    if (auto written = write_rules_row(stored, database_wait()); !written) return std::unexpected(std::move(written.error()));
    mark_reached();
    (void)write_rules_copy(KeptRules{stored, true});  // until written, the next load writes the database again
    return {};
}

// The database's row read beside its holder, kept in the copy: a start after
// an upgrade from a build that kept the rules in the database alone, which a
// process that opened it then may still hold. None when it holds no row or
// cannot be read this way either.
std::optional<KeptRules> copy_held_database() {
    if (rules_db_held()) return std::nullopt;
    auto row = read_rules_row_shared(sqlite::held_file_wait);
    if (!row) {
        fmt::print(stderr, "[rules_store] rules.db could not be read beside its holder either: {}\n", row.error());
        return std::nullopt;
    }
    if (!*row) return std::nullopt;
    KeptRules kept{std::move(**row), true};
    if (auto copied = write_rules_copy(kept); !copied) {
        fmt::print(stderr, "[rules_store] rules.json: {}\n", copied.error().message());
    }
    fmt::print(stderr, "[rules_store] rules.db is held by another process; its rule set was read beside it\n");
    return kept;
}

StoredRules load_unread(const std::string& error, std::optional<KeptRules> kept) {
    fmt::print(stderr, "[rules_store] load failed: {}\n", error);
    if (!kept) kept = copy_held_database();
    database_unread = true;
    rules_known = kept.has_value();
    if (!kept) {
        fmt::print(stderr, "[rules_store] rules.db could not be read and no copy of the rules is kept; the defaults are in force until it is read, will retry\n");
        return {};
    }
    fmt::print(stderr, "[rules_store] rules.db could not be read; the rule set kept in rules.json is in force until it is, will retry\n");
    return kept->stored;
}

}  // namespace

std::expected<void, std::string> copy_rules_for_upgrade() {
    if (read_rules_copy()) return {};
    std::error_code absent;
    if (!std::filesystem::exists(rules_db_path(), absent)) return {};
    auto row = read_rules_row_shared(sqlite::default_busy_timeout);
    if (!row) return std::unexpected(fmt::format("rules.db: {}", row.error()));
    if (!*row) return {};
    if (auto copied = write_rules_copy(KeptRules{std::move(**row), true}); !copied) {
        return std::unexpected(fmt::format("rules.json: {}", copied.error().message()));
    }
    return {};
}

StoredRules load_rules(std::chrono::milliseconds busy_timeout) {
    auto row = read_rules_row(busy_timeout);
    const std::optional<KeptRules> kept = read_rules_copy();
    if (!row) return load_unread(row.error(), kept);
    database_unread = false;
    if (*row && (!kept || kept->in_database)) {
        rules_known = true;
        (void)write_rules_copy(KeptRules{**row, true});  // without it, the next load reads the database as now
        return std::move(**row);
    }
    if (!kept) {
        rules_known = false;
        return {};
    }
    // The database lags behind the copy (a write of it failed) or lost its
    // row: the copy is the rule set last known, and the database catches up.
    if (auto caught_up = store_both(kept->stored); !caught_up) {
        fmt::print(stderr, "[rules_store] save failed: {}\n", caught_up.error());
    }
    return kept->stored;
}

std::expected<void, std::string> save_rules(const RuleConfig& rules, const std::optional<std::string>& owner) {
    auto stored = store_both(StoredRules{rules, owner});
    if (!stored) fmt::print(stderr, "[rules_store] save failed: {}\n", stored.error());
    return stored;
}

bool rules_db_unread() { return database_unread; }

std::optional<StoredRules> reach_rules_db(const StoredRules& in_force) {
    if (rules_known) {
        if (!store_both(in_force)) return std::nullopt;
        return in_force;
    }
    auto row = read_rules_row(sqlite::held_file_wait);
    if (!row) return std::nullopt;
    mark_reached();
    if (!*row) return StoredRules{};
    rules_known = true;
    (void)write_rules_copy(KeptRules{**row, true});
    return std::move(**row);
}

}  // namespace vb
