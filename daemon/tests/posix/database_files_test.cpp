#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "state/sqlite_db.hpp"
#include "test_files.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;

// With an open umask SQLite would make the files 0666: any account could
// read them and take their locks.
TEST(DatabaseFiles, ADatabaseAndItsLogAndIndexAreTheServicesAccountsAlone) {
    const test::TempDir dir("database_files");
    for (const sqlite::Hold hold : {sqlite::Hold::shared, sqlite::Hold::alone}) {
        const bool alone = hold == sqlite::Hold::alone;
        const fs::path file = dir / (alone ? "alone.db" : "shared.db");
        const mode_t previous = ::umask(0);
        auto db = sqlite::Database::open_with_schema(file, "CREATE TABLE IF NOT EXISTS t (x)", hold);
        ::umask(previous);
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->execute_batch("INSERT INTO t VALUES (1)"));
        // Held alone, the log's index is in the connection's memory.
        EXPECT_EQ(fs::exists(file.string() + "-shm"), !alone) << file;
        for (const std::string suffix : {"", "-wal", "-shm"}) {
            const fs::path path = file.string() + suffix;
            struct stat info{};
            if (::lstat(path.c_str(), &info) != 0) continue;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
            EXPECT_EQ(info.st_uid, ::geteuid()) << path;
        }
        EXPECT_TRUE(fs::exists(file.string() + "-wal")) << file;
    }
}

}  // namespace
}  // namespace vb
