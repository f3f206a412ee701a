#include "state/sqlite_db.hpp"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "pal/private_file.hpp"

namespace vb::sqlite {

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
}

Result<void> Statement::check(int code) {
    if (code == SQLITE_OK) return {};
    return std::unexpected(Error(sqlite3_errmsg(db_)));
}

Result<void> Statement::bind(int index, std::string_view text) {
    return check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, double number) { return check(sqlite3_bind_double(statement_, index, number)); }

Result<void> Statement::bind(int index, std::int64_t number) {
    return check(sqlite3_bind_int64(statement_, index, number));
}

Result<void> Statement::bind_null(int index) { return check(sqlite3_bind_null(statement_, index)); }

void Statement::reset() {
    // Its code repeats the last step's, which that step reported.
    sqlite3_reset(statement_);
}

Result<bool> Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(Error(sqlite3_errmsg(db_)));
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(statement_, index) == SQLITE_NULL; }

std::string Statement::column_text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(statement_, index); }

Result<Database> Database::open(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout) {
    return open_with_flags(file, SQLITE_OPEN_CREATE, busy_timeout);
}

Result<Database> Database::open_existing(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout) {
    return open_with_flags(file, 0, busy_timeout);
}

Result<Database> Database::open_with_flags(const std::filesystem::path& file, int extra_flags,
                                           std::chrono::milliseconds busy_timeout) {
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | extra_flags;
    // SQLite takes UTF-8 names on every platform.
    const std::u8string name = file.u8string();
    const int code = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        Error error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    return Database(db);
}

Result<Database> Database::open_with_schema(const std::filesystem::path& file, const char* schema, Hold hold,
                                            std::chrono::milliseconds busy_timeout) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // Made here before SQLite would make it with the umask's mode, which
    // lets every account read it and so take its locks. SQLite gives the
    // log, its index and a journal the mode and owner of their database on
    // Linux; on Windows they take the rules the data folder gives its files.
    // A file already there is kept as it is, and any other failure is left
    // to the open to report.
    (void)pal::create_private_file(file);
    auto db = open(file, busy_timeout);
    if (!db) return db;
    if (hold == Hold::alone) {
        // Before the first read: the file's lock, once taken, is kept until
        // the close, and the log's index then lives in this connection's
        // memory, never in a `-shm` file whose locks another process could
        // hold. The first read fails on a file another connection holds.
        auto alone = db->execute_batch("PRAGMA locking_mode=EXCLUSIVE");
        if (alone) alone = db->execute_batch("PRAGMA journal_mode=WAL");
        if (!alone) return std::unexpected(std::move(alone.error()));
    } else {
        // Kept by the file once set, so this costs nothing after the first
        // open. While another connection holds the file in the old mode the
        // switch cannot be made; the file then works as before until a later
        // open.
        (void)db->execute_batch("PRAGMA journal_mode=WAL");
    }
    // One transaction: a new file's statements share one round of journal
    // flushes instead of one each, and a batch that fails leaves nothing.
    if (auto begun = db->execute_batch("BEGIN"); !begun) return std::unexpected(std::move(begun.error()));
    auto created = db->execute_batch(schema);
    if (created) created = db->execute_batch("COMMIT");
    if (!created) {
        (void)db->execute_batch("ROLLBACK");
        return std::unexpected(std::move(created.error()));
    }
    return db;
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database::~Database() {
    if (db_ != nullptr) sqlite3_close(db_);
}

Result<void> Database::execute_batch(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return {};
    return std::unexpected(Error(sqlite3_errmsg(db_)));
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) return std::unexpected(Error(sqlite3_errmsg(db_)));
    return Statement(db_, statement);
}

Result<void> Database::run(Statement& statement) {
    for (;;) {
        auto row = statement.step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return {};
    }
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::file_moved() const {
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return true;
    return moved != 0;
}

}  // namespace vb::sqlite
