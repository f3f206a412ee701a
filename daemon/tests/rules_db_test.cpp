/*
 * Runs the rule store against real files in a scratch folder: the database rules.db with its
 * single row, and the copy rules.json beside it. The store keeps one connection open between calls
 * and holds the file with it, so a test that opens the file itself has to call close_rules_db
 * first. The first group checks the table, its migration, saving and the log lines. The second
 * puts another connection in the way and follows which rule set load_rules takes, what save_rules
 * leaves in the copy, and how reach_rules_db brings both back in line. The flag in KeptRules
 * carries that story: true means the database holds the same set, false means the copy is ahead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "rules_store/rules_copy.hpp"
#include "rules_store/rules_store.hpp"
#include "data_dir_env.hpp"

namespace vb {
namespace {

// Gives each test a data folder of its own, and helpers that look at the database without going
// through load_rules and save_rules.
class RulesDb : public ::testing::Test {
protected:
    // Runs the action and returns what it wrote to stderr, where the store logs. Calls must not be
    // nested, as gtest allows one stderr capture at a time. Results have to leave through
    // variables the lambda captures.
    std::string captured(auto&& action) {
        ::testing::internal::CaptureStderr();
        action();
        return ::testing::internal::GetCapturedStderr();
    }

    // A connection of the test's own, once the store has let the file go.
    static sqlite::Database raw_db() {
        close_rules_db();
        return sqlite::Database::open(rules_db_path()).value();
    }

    std::vector<std::string> columns() {
        auto db = raw_db();
        // Ordering by cid lists the columns as the table declares them, so a migrated column shows
        // up last.
        auto info = db.prepare("SELECT name FROM pragma_table_info('rule_config') ORDER BY cid");
        std::vector<std::string> names;
        // A failed step reads as the end of the rows, and the guard stops after ten names, so a
        // fault gives a wrong list rather than an endless loop.
        for (int guard = 0; guard < 10 && info->step().value_or(false); ++guard) names.push_back(info->column_text(0));
        return names;
    }

    // Writes the text into the row as it stands, so the row can hold JSON that save_rules would
    // not produce. Opening through open_rules_db makes sure the table is there. A failed ASSERT
    // leaves just this helper, not the test that called it.
    void store_raw_json(const std::string& text) {
        close_rules_db();
        auto db = open_rules_db();
        ASSERT_TRUE(db);
        auto put = db->prepare("INSERT OR REPLACE INTO rule_config (id, json) VALUES (1, ?1)");
        ASSERT_TRUE(put && put->bind(1, text) && db->run(*put));
    }

    // The store's connection holds the file, which Windows then keeps from
    // being removed with the test's folder.
    void TearDown() override { close_rules_db(); }

    // Destroyed after TearDown has run, so the store's connection is closed before the folder
    // goes.
    test::ScratchDataDir data_{"rules-db"};
};

// A missing database is a normal start, not a failure: nothing is logged, and the table has its
// owner column from the beginning.
TEST_F(RulesDb, FirstStartCreatesTheTableWithTheOwnerColumnAndGivesDefaults) {
    StoredRules loaded;
    EXPECT_EQ(captured([&] { loaded = load_rules(); }), "");
    EXPECT_EQ(loaded.rules, RuleConfig{});
    EXPECT_FALSE(loaded.owner);
    EXPECT_EQ(columns(), (std::vector<std::string>{"id", "json", "owner"}));
}

TEST_F(RulesDb, TableFromBeforeTheOwnerColumnIsMigrated) {
    // SQLite creates a missing file but not a missing folder.
    std::filesystem::create_directories(data_.data_dir());
    {
        // The inner scope closes this connection before load_rules needs the file.
        auto db = sqlite::Database::open(rules_db_path());
        ASSERT_TRUE(db->execute_batch("CREATE TABLE rule_config (id INTEGER PRIMARY KEY CHECK (id = 1), json TEXT NOT NULL);"
                                      "INSERT INTO rule_config VALUES (1, '{\"active\":true}');"));
    }
    const StoredRules loaded = load_rules();
    // The old row survives the new column. Its JSON names active and nothing else, which is enough
    // for it to be read.
    EXPECT_TRUE(loaded.rules.active);
    EXPECT_FALSE(loaded.owner);
    EXPECT_EQ(columns(), (std::vector<std::string>{"id", "json", "owner"}));
}

// Saves twice, so that the second save has both a rule set and an owner to replace.
TEST_F(RulesDb, SavesCompactJsonAndReplacesTheOwner) {
    RuleConfig rules;
    rules.active = true;
    rules.loss_limit = 500.0;
    rules.cooldown_minutes = 10;
    ASSERT_TRUE(save_rules(rules, "u1"));
    EXPECT_EQ(load_rules().owner, "u1");
    rules.max_trades = 3;
    ASSERT_TRUE(save_rules(rules, std::nullopt));
    const StoredRules loaded = load_rules();
    EXPECT_EQ(loaded.rules, rules);
    EXPECT_FALSE(loaded.owner) << "saving without an owner clears it";

    auto db = raw_db();
    auto row = db.prepare("SELECT json, owner IS NULL FROM rule_config");
    ASSERT_TRUE(row->step().value_or(false));
    // The column holds exactly the serializer's text, with nothing added around it.
    EXPECT_EQ(row->column_text(0), serialize_rule_config(rules));
    EXPECT_EQ(row->column_int64(1), 1);
    // A failed step counts as a row here, so an error cannot pass for the end of the table.
    EXPECT_FALSE(row->step().value_or(true)) << "one row only";
}

// Saves share one connection between requests; each must still land in the
// file the path names when it is replaced, removed or cannot be written.
TEST_F(RulesDb, EachSaveLandsInTheFileThePathNamesNow) {
    RuleConfig first;
    first.loss_limit = 100.0;
    ASSERT_TRUE(save_rules(first, "u1"));

    // The error_code form returns false instead of throwing when the system refuses. Where removal
    // works, the kept connection still points at the removed file, and a save through it would be
    // lost with that file.
    std::error_code held;
    if (!std::filesystem::remove(rules_db_path(), held)) {
        GTEST_SKIP() << "this system refuses to remove an open file, so none is replaced under the kept connection";
    }
    RuleConfig second = first;
    second.max_trades = 4;
    ASSERT_TRUE(save_rules(second, "u1"));
    EXPECT_EQ(load_rules().rules, second) << "the save after a removal makes a new file";

    // A folder under the database's name makes the open fail. The later save shows that one failed
    // save does not stop the next from opening the file anew.
    std::filesystem::remove(rules_db_path());
    std::filesystem::create_directory(rules_db_path());  // no database can be opened there
    EXPECT_FALSE(save_rules(first, "u1"));
    // Removes a folder only if it is empty, so this also relies on the failed save having left
    // nothing in it.
    std::filesystem::remove(rules_db_path());
    ASSERT_TRUE(save_rules(first, "u2"));
    const StoredRules loaded = load_rules();
    EXPECT_EQ(loaded.rules, first);
    EXPECT_EQ(loaded.owner, "u2");
}

TEST_F(RulesDb, OwnerTextIsBoundNotRun) {
    // The quote would end a string literal if the owner were pasted into the SQL. As a bound value
    // it comes back character for character.
    const std::string owner = "u'); DROP TABLE rule_config; --";
    ASSERT_TRUE(save_rules(RuleConfig{}, owner));
    EXPECT_EQ(load_rules().owner, owner);
}

TEST_F(RulesDb, StoredJsonThatDoesNotReadGivesDefaultsWithTheLogLine) {
    struct Case {
        const char* json;
        const char* log;
    };
    // The object without active fails because that field is required, and the third row because
    // text follows a complete object. Where log is null just the common prefix is checked, which
    // leaves the parser's wording open.
    const Case cases[] = {
        {"{}", "[rules_store] load failed: missing field `active` at line 1 column 2\n"
               "[rules_store] rules.db could not be read and no copy of the rules is kept; the defaults are in force "
               "until it is read, will retry\n"},
        {"not json", nullptr},
        {R"({"active": true} x)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        store_raw_json(c.json);
        StoredRules loaded;
        const std::string log = captured([&] { loaded = load_rules(); });
        EXPECT_EQ(loaded.rules, RuleConfig{});
        if (c.log != nullptr) {
            EXPECT_EQ(log, c.log);
        }
        EXPECT_TRUE(log.starts_with("[rules_store] load failed: ")) << log;
    }
}

TEST_F(RulesDb, FailedSaveIsReturnedAndLogged) {
    // A plain file in place of the folder stops both saving and loading.
    test::write_all(data_.data_dir(), "a file where the folder should be");
    std::expected<void, std::string> saved;
    const std::string log = captured([&] { saved = save_rules(RuleConfig{}, std::nullopt); });
    ASSERT_FALSE(saved);
    // The caller gets the same error text that is logged, and the log has this one line and no
    // more.
    EXPECT_EQ(log, "[rules_store] save failed: " + saved.error() + "\n");
    StoredRules loaded;
    EXPECT_TRUE(captured([&] { loaded = load_rules(); }).starts_with("[rules_store] load failed: "));
}

// The copy beside the database: which one a load takes, and what each is
// left holding.
class RulesStoreFallback : public RulesDb {
protected:
    static StoredRules rules_with_limit(double limit, std::optional<std::string> owner) {
        RuleConfig rules;
        rules.active = true;
        rules.loss_limit = limit;
        return StoredRules{rules, std::move(owner)};
    }

    // A connection of another holder, which keeps the store out of the file.
    static sqlite::Database hold_db() {
        // The store's own connection has to go first, or this one could not hold the file alone.
        close_rules_db();
        return sqlite::Database::open_with_schema(rules_db_path(), "", sqlite::Hold::alone, sqlite::held_file_wait).value();
    }

    // A connection of a reader, whose open read keeps the store's connection
    // from holding the file alone but lets another read beside it.
    static sqlite::Database read_db() {
        close_rules_db();
        auto db = sqlite::Database::open(rules_db_path(), sqlite::held_file_wait).value();
        // BEGIN alone takes no lock in SQLite; the SELECT does. The transaction stays open, so the
        // read lock lasts until the returned connection is destroyed.
        EXPECT_TRUE(db.execute_batch("BEGIN; SELECT count(*) FROM rule_config;"));
        return db;
    }

    // The two sets differ in both limit and owner, so a mix of the two would equal neither.
    const StoredRules a_ = rules_with_limit(500.0, "u1");
    const StoredRules b_ = rules_with_limit(250.0, "u2");
};

TEST_F(RulesStoreFallback, TheLoadTakesTheRuleSetLastKnownAndBringsBothInLine) {
    // What the load finds: the row a_, no row at all, a file another connection holds alone, the
    // row a_ beside an open read, or a row whose JSON is refused.
    enum class Db { row_a, no_row, held, read_a, unparsable };
    struct Case {
        const char* name;
        Db db;
        std::optional<KeptRules> copy;
        std::optional<StoredRules> loaded;  // none: the defaults
        bool unread;
    };
    // If the row can be read, the copy's flag decides: with true the row wins, with false the copy
    // wins and is written into the database. Without a readable row the copy is used whatever its
    // flag, and without a copy the defaults are. Beside a reader with no copy, a_ is still read,
    // but the database counts as unread because the store could not hold it.
    const Case cases[] = {
        {"a database from before the copy", Db::row_a, std::nullopt, a_, false},
        {"the database written after the copy", Db::row_a, KeptRules{b_, true}, a_, false},
        {"a database that lags behind the copy", Db::row_a, KeptRules{b_, false}, b_, false},
        {"a database that lost its row", Db::no_row, KeptRules{b_, true}, b_, false},
        {"a database held by another", Db::held, KeptRules{b_, true}, b_, true},
        {"a held database and no copy", Db::held, std::nullopt, std::nullopt, true},
        {"a database a reader holds and no copy", Db::read_a, std::nullopt, a_, true},
        {"a database a reader holds and a copy", Db::read_a, KeptRules{b_, false}, b_, true},
        {"a row that does not read", Db::unparsable, KeptRules{b_, true}, b_, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing comes before removing, so that the kept connection neither blocks the removal
        // nor lives on with a removed file.
        close_rules_db();
        std::filesystem::remove_all(data_.data_dir());
        std::filesystem::create_directories(data_.data_dir());
        if (c.db == Db::row_a || c.db == Db::read_a) ASSERT_TRUE(write_rules_row(a_, sqlite::default_busy_timeout));
        if (c.db == Db::unparsable) store_raw_json("{}");
        // Each state ends with the store's connection closed, here, below for row_a, or inside
        // hold_db and read_db, so that the load has to open the file itself.
        if (c.db == Db::no_row || c.db == Db::unparsable) close_rules_db();
        if (c.copy) ASSERT_TRUE(write_rules_copy(*c.copy));
        if (c.db == Db::row_a) close_rules_db();
        // Declared outside the conditions so that the other connection lasts through the load and
        // the checks, and is gone before the next case clears the folder.
        std::optional<sqlite::Database> holder;
        if (c.db == Db::held) holder.emplace(hold_db());
        if (c.db == Db::read_a) holder.emplace(read_db());

        StoredRules loaded;
        const std::string log = captured([&] { loaded = load_rules(sqlite::held_file_wait); });
        EXPECT_EQ(loaded, c.loaded.value_or(StoredRules{}));
        EXPECT_EQ(rules_db_unread(), c.unread);
        EXPECT_EQ(log.find("will retry") != std::string::npos, c.unread) << log;
        // The copy made beside a reader holds what the database holds.
        if (c.db == Db::read_a) EXPECT_EQ(read_rules_copy(), (KeptRules{loaded, !c.copy}));
        // A database that stays unread has not been brought in line, so the two checks below do
        // not apply to it.
        if (c.unread) continue;
        EXPECT_EQ(read_rules_copy(), (KeptRules{loaded, true})) << "the copy holds what the database holds";
        // For the database that lagged behind, this is where the row must have changed from a_ to
        // b_.
        EXPECT_EQ(read_rules_row(sqlite::default_busy_timeout).value(), loaded);
    }
}

TEST_F(RulesStoreFallback, AHeldDatabaseIsReachedWithTheRuleSetInForce) {
    ASSERT_TRUE(save_rules(a_.rules, a_.owner));
    // Held in an optional so that reset can let the file go in the middle of the test.
    auto holder = std::make_optional(hold_db());
    const std::string log = captured([&] { EXPECT_EQ(load_rules(sqlite::held_file_wait), a_); });
    EXPECT_EQ(log, "[rules_store] load failed: database is locked\n"
                   "[rules_store] rules.db could not be read; the rule set kept in rules.json is in force until it "
                   "is, will retry\n");

    // A change while it is held is kept in the copy, marked as ahead.
    EXPECT_FALSE(captured([&] { EXPECT_FALSE(save_rules(b_.rules, b_.owner)); }).empty());
    EXPECT_EQ(read_rules_copy(), (KeptRules{b_, false}));
    EXPECT_EQ(reach_rules_db(b_), std::nullopt) << "still held";
    EXPECT_TRUE(rules_db_unread());

    holder.reset();
    // The copy is ahead, so b_ goes into the database over the older a_ and is returned as the set
    // in force.
    EXPECT_EQ(captured([&] { EXPECT_EQ(reach_rules_db(b_), b_); }), "[rules_store] rules.db can be read again\n");
    EXPECT_FALSE(rules_db_unread());
    EXPECT_EQ(read_rules_copy(), (KeptRules{b_, true}));
    EXPECT_EQ(read_rules_row(sqlite::default_busy_timeout).value(), b_);
}

TEST_F(RulesStoreFallback, WithNoCopyTheHeldDatabaseIsReadOnceReached) {
    std::filesystem::create_directories(data_.data_dir());
    // Writes the row alone. save_rules would also write the copy, which has to be missing here.
    ASSERT_TRUE(write_rules_row(a_, sqlite::default_busy_timeout));
    auto holder = std::make_optional(hold_db());
    const std::string log = captured([&] { EXPECT_EQ(load_rules(sqlite::held_file_wait), StoredRules{}); });
    EXPECT_NE(log.find("no copy of the rules is kept; the defaults are in force"), std::string::npos) << log;
    EXPECT_EQ(reach_rules_db(StoredRules{}), std::nullopt);
    holder.reset();
    // The argument is what is in force now, but with no copy behind it these are mere defaults,
    // and the stored row wins over them.
    EXPECT_EQ(reach_rules_db(StoredRules{}), a_) << "the stored row goes in force in place of the defaults";
    EXPECT_EQ(read_rules_copy(), (KeptRules{a_, true}));
}

// An upgrade from a build that kept the rules in the database alone: the
// installation makes the copy the service then starts from, reading beside a
// reader; a copy there already is left alone.
TEST_F(RulesStoreFallback, TheInstallationCopiesTheRulesOfAnEarlierDatabase) {
    // With no database the call still succeeds, and it creates neither the database nor a copy.
    EXPECT_TRUE(copy_rules_for_upgrade()) << "no database: nothing to copy";
    EXPECT_FALSE(std::filesystem::exists(rules_db_path()));
    EXPECT_EQ(read_rules_copy(), std::nullopt);

    std::filesystem::create_directories(data_.data_dir());
    ASSERT_TRUE(write_rules_row(a_, sqlite::default_busy_timeout));
    {
        auto reader = read_db();
        ASSERT_TRUE(copy_rules_for_upgrade());
        EXPECT_EQ(read_rules_copy(), (KeptRules{a_, true}));
        // The reader keeps the store from holding the file, so this load depends on the copy just
        // made.
        const std::string log = captured([&] { EXPECT_EQ(load_rules(sqlite::held_file_wait), a_); });
        EXPECT_NE(log.find("the rule set kept in rules.json is in force"), std::string::npos) << log;
    }
    // The copy is ahead with b_ while the database still has a_. Copying again would overwrite a
    // change the database has not received.
    ASSERT_TRUE(write_rules_copy(KeptRules{b_, false}));
    close_rules_db();
    ASSERT_TRUE(copy_rules_for_upgrade());
    EXPECT_EQ(read_rules_copy(), (KeptRules{b_, false})) << "a copy there already is the service's own";
}

// Once the store has read the file, no other connection can take a lock on it.
TEST_F(RulesStoreFallback, TheStoreHoldsTheFileOnceRead) {
    ASSERT_TRUE(save_rules(a_.rules, a_.owner));
    EXPECT_EQ(load_rules(), a_);
    auto other = sqlite::Database::open(rules_db_path(), sqlite::held_file_wait).value();
    auto read = other.prepare("SELECT json FROM rule_config");
    // Opening takes no lock in SQLite, so the open above succeeds. The refusal comes when the
    // schema or the row is first read, in prepare or in step, and either counts.
    const bool any_read = read && read->step().has_value();
    EXPECT_FALSE(any_read) << "another connection reads nothing while the store holds the file";
    EXPECT_FALSE(std::filesystem::exists(rules_db_path().string() + "-shm")) << "the log's index lives in memory";
}

}  // namespace
}  // namespace vb
