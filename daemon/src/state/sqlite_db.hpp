#pragma once
// A thin SQLite connection for the service's databases: opened per call or
// kept open by its store,
// read-write with create, URI file names allowed, no per-connection mutex,
// extended result codes and a busy timeout (5000 ms unless the caller bounds
// it). The files are kept in write-ahead-log mode. A file shared with other
// connections keeps the log's index in a `-shm` file, and a reader's open
// transaction (another process may hold one for as long as it likes) never
// holds a write back; a connection that holds its file alone keeps it from
// its first read to its close, with the index in its own memory, so no other
// process can take a lock on the file while it is open, and no `-shm` file
// exists for another to lock. Values reach statements only through bound
// parameters.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vb::sqlite {

// The database's error text.
using Error = std::string;

template <class T>
using Result = std::expected<T, Error>;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, double number);
    Result<void> bind(int index, std::int64_t number);
    Result<void> bind_null(int index);
    template <class T>
    Result<void> bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Ready to run again, with new parameters bound over the old.
    void reset();

    // One step: true when a row is ready, false when the statement is done.
    Result<bool> step();

    // Columns of the current row, numbered from 0.
    bool column_is_null(int index) const;
    std::string column_text(int index) const;
    std::int64_t column_int64(int index) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    Result<void> check(int code);

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

inline constexpr std::chrono::milliseconds default_busy_timeout{5000};

enum class Hold { shared, alone };
// For a call that must not stall on a file another process holds: the
// start-up, and the tries of a file known to be held.
inline constexpr std::chrono::milliseconds held_file_wait{250};

class Database {
public:
    // A connection that shares the file as SQLite's own locking allows.
    static Result<Database> open(const std::filesystem::path& file,
                                 std::chrono::milliseconds busy_timeout = default_busy_timeout);
    // The same for a file that is there already: a missing one fails the
    // open instead of being created.
    static Result<Database> open_existing(const std::filesystem::path& file,
                                          std::chrono::milliseconds busy_timeout = default_busy_timeout);
    // Creates the file's folder (a failure there is left to the open to
    // report) and, when it is missing, the file, for this account alone
    // (pal::create_private_file); opens the file, puts it in write-ahead-log
    // mode and runs the schema batch as one transaction. Held alone, a file another connection
    // holds fails the open after the busy timeout, at its first statement.
    static Result<Database> open_with_schema(const std::filesystem::path& file, const char* schema,
                                             Hold hold = Hold::shared,
                                             std::chrono::milliseconds busy_timeout = default_busy_timeout);

    Database(Database&& other) noexcept;
    Database& operator=(Database&&) = delete;
    ~Database();

    // Runs statements that take no parameters, such as a schema batch.
    Result<void> execute_batch(const char* sql);
    Result<Statement> prepare(std::string_view sql);
    // Steps a bound statement to its end, passing over any rows.
    Result<void> run(Statement& statement);

    // Rows changed by the last statement.
    std::int64_t changes() const;

    // The file was renamed or removed since it was opened (or cannot be
    // told), so a connection kept open no longer writes what the path names.
    bool file_moved() const;

private:
    explicit Database(sqlite3* db) : db_(db) {}
    static Result<Database> open_with_flags(const std::filesystem::path& file, int flags,
                                            std::chrono::milliseconds busy_timeout);
    sqlite3* db_;
};

}  // namespace vb::sqlite
