#include "rules_store/rules_db.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/core.h>

#include "pal/data_dir.hpp"

namespace vb {
namespace {

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS rule_config (\n"
    "            id      INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "            json    TEXT NOT NULL\n"
    "        );";

constexpr const char* add_owner_column = "ALTER TABLE rule_config ADD COLUMN owner TEXT";

constexpr const char* write_statement =
    "INSERT INTO rule_config (id, json, owner) VALUES (1, ?1, ?2)\n"
    "         ON CONFLICT(id) DO UPDATE SET json = excluded.json, owner = excluded.owner";

void log_load_failure(const std::string& error) { fmt::print(stderr, "[rules_store] load failed: {}\n", error); }

// One connection to `rules.db`, kept open between saves: opening it runs the
// schema and the column check each time. It has no mutex of its own, so it
// is used only under `mutex`; it is opened afresh when the data folder has
// changed, when the file was moved or removed under it, and after a failure.
struct KeptRulesDb {
    std::mutex mutex;
    std::filesystem::path path;
    std::optional<sqlite::Database> db;
};

KeptRulesDb kept_rules_db;

// The kept connection, opened where there is none to use. The caller holds
// the mutex.
sqlite::Result<sqlite::Database*> kept_connection() {
    std::filesystem::path path = rules_db_path();
    if (kept_rules_db.db && (kept_rules_db.path != path || kept_rules_db.db->file_moved())) kept_rules_db.db.reset();
    if (!kept_rules_db.db) {
        auto db = open_rules_db();
        if (!db) return std::unexpected(std::move(db.error()));
        kept_rules_db.db.emplace(std::move(*db));
        kept_rules_db.path = std::move(path);
    }
    return &*kept_rules_db.db;
}

sqlite::Result<void> put_row(sqlite::Database& db, const std::string& json_text, const std::optional<std::string>& owner) {
    auto write = db.prepare(write_statement);
    if (!write) return std::unexpected(std::move(write.error()));
    if (auto bound = write->bind(1, json_text); !bound) return bound;
    if (auto bound = write->bind(2, owner); !bound) return bound;
    return db.run(*write);
}

sqlite::Result<void> write_row(const std::string& json_text, const std::optional<std::string>& owner) {
    const std::lock_guard held(kept_rules_db.mutex);
    auto db = kept_connection();
    if (!db) return std::unexpected(std::move(db.error()));
    auto written = put_row(**db, json_text, owner);
    if (!written) kept_rules_db.db.reset();
    return written;
}

}  // namespace

std::filesystem::path rules_db_path() { return pal::data_dir() / "rules.db"; }

sqlite::Result<sqlite::Database> open_rules_db() {
    auto db = sqlite::Database::open_with_schema(rules_db_path(), schema);
    if (!db) return db;
    (void)db->execute_batch(add_owner_column);  // fails once the column exists
    return db;
}

StoredRules load_rules() {
    auto db = open_rules_db();
    if (!db) {
        log_load_failure(db.error());
        return {};
    }
    auto read = db->prepare("SELECT json, owner FROM rule_config WHERE id = 1");
    if (!read) return {};
    auto row = read->step();
    if (!row || !*row) return {};
    const std::string json_text = read->column_text(0);
    std::optional<std::string> owner;
    if (!read->column_is_null(1)) owner = read->column_text(1);
    auto rules = parse_rule_config(json_text);
    if (!rules) {
        log_load_failure(rules.error().text());
        return {};
    }
    return StoredRules{std::move(*rules), std::move(owner)};
}

std::expected<void, std::string> save_rules(const RuleConfig& rules, const std::optional<std::string>& owner) {
    auto written = write_row(serialize_rule_config(rules), owner);
    if (!written) fmt::print(stderr, "[rules_store] save failed: {}\n", written.error());
    return written;
}

}  // namespace vb
