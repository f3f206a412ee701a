#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/sqlite_db.hpp"
#include "test_files.hpp"

namespace vb {
namespace {

std::vector<std::string> table_names(sqlite::Database& db) {
    std::vector<std::string> names;
    auto read = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    EXPECT_TRUE(read) << read.error();
    while (read) {
        auto row = read->step();
        if (!row || !*row) break;
        names.push_back(read->column_text(0));
    }
    return names;
}

TEST(SqliteSchema, ABatchIsWholeOrNothing) {
    const test::TempDir dir("sqlite_schema");
    const auto file = dir / "batch.db";
    auto failed = sqlite::Database::open_with_schema(file, "CREATE TABLE a (x); CREATE TABLE b (y); CREATE TABLE a (z);");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "table a already exists");
    auto db = sqlite::Database::open(file);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(table_names(*db), std::vector<std::string>{}) << "nothing of a failed batch is kept";

    auto created = sqlite::Database::open_with_schema(file, "CREATE TABLE IF NOT EXISTS a (x); CREATE TABLE IF NOT EXISTS b (y);");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(table_names(*created), (std::vector<std::string>{"a", "b"}));
    auto again = sqlite::Database::open_with_schema(file, "CREATE TABLE IF NOT EXISTS a (x); CREATE TABLE IF NOT EXISTS b (y);");
    ASSERT_TRUE(again) << again.error();
    auto begun = again->execute_batch("BEGIN");
    EXPECT_TRUE(begun) << "no transaction is left open: " << begun.error();
}

}  // namespace
}  // namespace vb
