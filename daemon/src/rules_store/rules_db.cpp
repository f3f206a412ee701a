#include "rules_store/rules_db.hpp"

#include <mutex>

#include "pal/data_dir.hpp"

namespace vb {
namespace {

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS rule_config (\n"
    "            id      INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "            json    TEXT NOT NULL\n"
    "        );";

constexpr const char* add_owner_column = "ALTER TABLE rule_config ADD COLUMN owner TEXT";

constexpr const char* read_statement = "SELECT json, owner FROM rule_config WHERE id = 1";
// The same row of a table from before the `owner` column, which a reading
// beside another holder cannot add.
constexpr const char* read_ownerless_statement = "SELECT json, NULL FROM rule_config WHERE id = 1";

constexpr const char* write_statement =
    "INSERT INTO rule_config (id, json, owner) VALUES (1, ?1, ?2)\n"
    "         ON CONFLICT(id) DO UPDATE SET json = excluded.json, owner = excluded.owner";

// One connection to `rules.db`, kept open between calls: it holds the file's
// lock, and opening it runs the schema and the column check each time. It
// has no mutex of its own, so it is used only under `mutex`; it is opened
// afresh when the data folder has changed, when the file was moved or
// removed under it, and after a failure.
struct KeptRulesDb {
    std::mutex mutex;
    std::filesystem::path path;
    std::optional<sqlite::Database> db;
};

KeptRulesDb kept_rules_db;

// The kept connection, opened where there is none to use. The caller holds
// the mutex.
sqlite::Result<sqlite::Database*> kept_connection(std::chrono::milliseconds busy_timeout) {
    std::filesystem::path path = rules_db_path();
    if (kept_rules_db.db && (kept_rules_db.path != path || kept_rules_db.db->file_moved())) kept_rules_db.db.reset();
    if (!kept_rules_db.db) {
        auto db = open_rules_db(busy_timeout);
        if (!db) return std::unexpected(std::move(db.error()));
        kept_rules_db.db.emplace(std::move(*db));
        kept_rules_db.path = std::move(path);
    }
    return &*kept_rules_db.db;
}

// The row as stored: its `json` text and its owner.
struct RawRow {
    std::string json;
    std::optional<std::string> owner;
};

sqlite::Result<std::optional<RawRow>> read_row(sqlite::Database& db, const char* statement) {
    auto read = db.prepare(statement);
    if (!read) return std::unexpected(std::move(read.error()));
    auto row = read->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    RawRow raw{read->column_text(0), std::nullopt};
    if (!read->column_is_null(1)) raw.owner = read->column_text(1);
    return raw;
}

sqlite::Result<std::optional<RawRow>> read_row(sqlite::Database& db) { return read_row(db, read_statement); }

sqlite::Result<std::optional<StoredRules>> parsed_row(sqlite::Result<std::optional<RawRow>> raw) {
    if (!raw) return std::unexpected(std::move(raw.error()));
    if (!*raw) return std::nullopt;
    auto rules = parse_rule_config((*raw)->json);
    if (!rules) return std::unexpected(rules.error().text());
    return StoredRules{std::move(*rules), std::move((*raw)->owner)};
}

sqlite::Result<void> put_row(sqlite::Database& db, const StoredRules& stored) {
    auto write = db.prepare(write_statement);
    if (!write) return std::unexpected(std::move(write.error()));
    if (auto bound = write->bind(1, serialize_rule_config(stored.rules)); !bound) return bound;
    if (auto bound = write->bind(2, stored.owner); !bound) return bound;
    return db.run(*write);
}

// Runs `use` on the kept connection, which a failure of the file closes.
template <class Use>
auto with_kept_connection(std::chrono::milliseconds busy_timeout, Use use) -> decltype(use(std::declval<sqlite::Database&>())) {
    const std::lock_guard held(kept_rules_db.mutex);
    auto db = kept_connection(busy_timeout);
    if (!db) return std::unexpected(std::move(db.error()));
    auto done = use(**db);
    if (!done) kept_rules_db.db.reset();
    return done;
}

}  // namespace

std::filesystem::path rules_db_path() { return pal::data_dir() / "rules.db"; }

sqlite::Result<sqlite::Database> open_rules_db(std::chrono::milliseconds busy_timeout) {
    auto db = sqlite::Database::open_with_schema(rules_db_path(), schema, sqlite::Hold::alone, busy_timeout);
    if (!db) return db;
    (void)db->execute_batch(add_owner_column);  // fails once the column exists
    return db;
}

sqlite::Result<std::optional<StoredRules>> read_rules_row(std::chrono::milliseconds busy_timeout) {
    // A row that does not read keeps the connection, and with it the file.
    return parsed_row(with_kept_connection(busy_timeout, [](sqlite::Database& db) { return read_row(db); }));
}

sqlite::Result<std::optional<StoredRules>> read_rules_row_shared(std::chrono::milliseconds busy_timeout) {
    auto db = sqlite::Database::open_existing(rules_db_path(), busy_timeout);
    if (!db) return std::unexpected(std::move(db.error()));
    auto raw = read_row(*db);
    if (!raw) raw = read_row(*db, read_ownerless_statement);
    return parsed_row(std::move(raw));
}

sqlite::Result<void> write_rules_row(const StoredRules& stored, std::chrono::milliseconds busy_timeout) {
    return with_kept_connection(busy_timeout, [&](sqlite::Database& db) { return put_row(db, stored); });
}

bool rules_db_held() {
    const std::lock_guard held(kept_rules_db.mutex);
    return kept_rules_db.db.has_value();
}

void close_rules_db() {
    const std::lock_guard held(kept_rules_db.mutex);
    kept_rules_db.db.reset();
}

}  // namespace vb
