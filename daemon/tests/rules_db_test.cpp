#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "rules_store/rules_db.hpp"
#include "data_dir_env.hpp"

namespace vb {
namespace {

class RulesDb : public ::testing::Test {
protected:
    std::string captured(auto&& action) {
        ::testing::internal::CaptureStderr();
        action();
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> columns() {
        auto db = sqlite::Database::open(rules_db_path());
        auto info = db->prepare("SELECT name FROM pragma_table_info('rule_config') ORDER BY cid");
        std::vector<std::string> names;
        for (int guard = 0; guard < 10 && info->step().value_or(false); ++guard) names.push_back(info->column_text(0));
        return names;
    }

    void store_raw_json(const std::string& text) {
        auto db = open_rules_db();
        ASSERT_TRUE(db);
        auto put = db->prepare("INSERT OR REPLACE INTO rule_config (id, json) VALUES (1, ?1)");
        ASSERT_TRUE(put && put->bind(1, text) && db->run(*put));
    }

    test::ScratchDataDir data_{"rules-db"};
};

TEST_F(RulesDb, FirstStartCreatesTheTableWithTheOwnerColumnAndGivesDefaults) {
    StoredRules loaded;
    EXPECT_EQ(captured([&] { loaded = load_rules(); }), "");
    EXPECT_EQ(loaded.rules, RuleConfig{});
    EXPECT_FALSE(loaded.owner);
    EXPECT_EQ(columns(), (std::vector<std::string>{"id", "json", "owner"}));
}

TEST_F(RulesDb, TableFromBeforeTheOwnerColumnIsMigrated) {
    std::filesystem::create_directories(data_.data_dir());
    {
        auto db = sqlite::Database::open(rules_db_path());
        ASSERT_TRUE(db->execute_batch("CREATE TABLE rule_config (id INTEGER PRIMARY KEY CHECK (id = 1), json TEXT NOT NULL);"
                                      "INSERT INTO rule_config VALUES (1, '{\"active\":true}');"));
    }
    const StoredRules loaded = load_rules();
    EXPECT_TRUE(loaded.rules.active);
    EXPECT_FALSE(loaded.owner);
    EXPECT_EQ(columns(), (std::vector<std::string>{"id", "json", "owner"}));
}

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

    auto db = sqlite::Database::open(rules_db_path());
    auto row = db->prepare("SELECT json, owner IS NULL FROM rule_config");
    ASSERT_TRUE(row->step().value_or(false));
    EXPECT_EQ(row->column_text(0), serialize_rule_config(rules));
    EXPECT_EQ(row->column_int64(1), 1);
    EXPECT_FALSE(row->step().value_or(true)) << "one row only";
}

// Saves share one connection between requests; each must still land in the
// file the path names when it is replaced, removed or cannot be written.
TEST_F(RulesDb, EachSaveLandsInTheFileThePathNamesNow) {
    RuleConfig first;
    first.loss_limit = 100.0;
    ASSERT_TRUE(save_rules(first, "u1"));

    std::error_code held;
    if (!std::filesystem::remove(rules_db_path(), held)) {
        GTEST_SKIP() << "this system refuses to remove an open file, so none is replaced under the kept connection";
    }
    RuleConfig second = first;
    second.max_trades = 4;
    ASSERT_TRUE(save_rules(second, "u1"));
    EXPECT_EQ(load_rules().rules, second) << "the save after a removal makes a new file";

    std::filesystem::remove(rules_db_path());
    std::filesystem::create_directory(rules_db_path());  // no database can be opened there
    EXPECT_FALSE(save_rules(first, "u1"));
    std::filesystem::remove(rules_db_path());
    ASSERT_TRUE(save_rules(first, "u2"));
    const StoredRules loaded = load_rules();
    EXPECT_EQ(loaded.rules, first);
    EXPECT_EQ(loaded.owner, "u2");
}

TEST_F(RulesDb, OwnerTextIsBoundNotRun) {
    const std::string owner = "u'); DROP TABLE rule_config; --";
    ASSERT_TRUE(save_rules(RuleConfig{}, owner));
    EXPECT_EQ(load_rules().owner, owner);
}

TEST_F(RulesDb, StoredJsonThatDoesNotReadGivesDefaultsWithTheLogLine) {
    struct Case {
        const char* json;
        const char* log;
    };
    const Case cases[] = {
        {"{}", "[rules_store] load failed: missing field `active` at line 1 column 2\n"},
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
    test::write_all(data_.data_dir(), "a file where the folder should be");
    std::expected<void, std::string> saved;
    const std::string log = captured([&] { saved = save_rules(RuleConfig{}, std::nullopt); });
    ASSERT_FALSE(saved);
    EXPECT_EQ(log, "[rules_store] save failed: " + saved.error() + "\n");
    StoredRules loaded;
    EXPECT_TRUE(captured([&] { loaded = load_rules(); }).starts_with("[rules_store] load failed: "));
}

}  // namespace
}  // namespace vb
