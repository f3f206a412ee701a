#include <gtest/gtest.h>

#include <thread>

#include "data_dir_env.hpp"
#include "state/sync_state.hpp"

namespace vb {
namespace {

using test::read_all;
using test::write_all;

class SyncState : public ::testing::Test {
protected:
    std::string captured(auto&& action) {
        ::testing::internal::CaptureStderr();
        action();
        return ::testing::internal::GetCapturedStderr();
    }
    test::ScratchDataDir data_{"sync"};
};

TEST_F(SyncState, NoFileGivesDefaultsAndTheFirstChangeWritesOnlyItsUser) {
    EXPECT_EQ(synced_rules_version("U"), 0);
    EXPECT_EQ(connection_generation("U", "L"), 0);
    EXPECT_TRUE(pending_deletes("U").empty());
    EXPECT_FALSE(delete_pending("U", "L"));
    EXPECT_FALSE(pending_rules_push("U"));
    EXPECT_FALSE(std::filesystem::exists(sync_state_path()));

    add_pending_delete("U", "L");
    EXPECT_EQ(read_all(sync_state_path()),
              "{\n  \"users\": {\n    \"U\": {\n      \"generations\": {},\n      \"pending_deletes\": [\n        \"L\"\n"
              "      ],\n      \"rules_version\": 0,\n      \"pending_rules_push\": null,\n"
              "      \"pending_rules_pull\": null\n    }\n  }\n}");
    EXPECT_TRUE(delete_pending("U", "L"));
}

TEST_F(SyncState, Accessors) {
    struct Step {
        std::int64_t given;
        std::int64_t stored;
    };
    const std::vector<std::vector<Step>> generation_runs = {
        {{7, 7}, {5, 7}},
        {{5, 5}, {7, 7}},
        {{-3, 0}},
    };
    int run = 0;
    for (const auto& steps : generation_runs) {
        const std::string login = "login" + std::to_string(run++);
        for (const auto& step : steps) {
            set_connection_generation("U", login, step.given);
            EXPECT_EQ(connection_generation("U", login), step.stored) << login << " given " << step.given;
        }
    }

    set_rules_version("U", 9);
    set_rules_version("U", 4);
    EXPECT_EQ(synced_rules_version("U"), 4) << "a lower version is stored as given";

    add_pending_delete("U", "A");
    add_pending_delete("U", "A");
    add_pending_delete("U", "B");
    EXPECT_EQ(pending_deletes("U"), (std::vector<std::string>{"A", "B"}));
    clear_pending_delete("U", "A");
    EXPECT_EQ(pending_deletes("U"), (std::vector<std::string>{"B"}));

    RuleConfig rules;
    rules.active = true;
    rules.max_trades = 3;
    set_pending_rules_push("U", rules);
    EXPECT_EQ(pending_rules_push("U"), rules);
    EXPECT_TRUE(clear_pending_rules_push("U", rules));
    EXPECT_FALSE(pending_rules_push("U"));

    clear_pending_rules_push("V", rules);
    const std::string text = read_all(sync_state_path());
    EXPECT_NE(text.find("\"V\": {\n      \"generations\": {},"), std::string::npos) << "clearing creates the entry";
}

TEST_F(SyncState, PendingPushIsClearedOnlyWhileItIsTheOneSent) {
    RuleConfig sent;
    sent.active = true;
    sent.max_trades = 3;
    RuleConfig newer = sent;
    newer.max_trades = 2;

    set_pending_rules_push("U", sent);
    set_pending_rules_push("U", newer);  // recorded while `sent` was under way
    EXPECT_FALSE(clear_pending_rules_push("U", sent));
    EXPECT_EQ(pending_rules_push("U"), newer);
    EXPECT_TRUE(clear_pending_rules_push("U", newer));
    EXPECT_FALSE(pending_rules_push("U"));
    EXPECT_TRUE(clear_pending_rules_push("U", newer)) << "nothing pending is nothing newer";
}

TEST_F(SyncState, ClearingWritesEvenWithoutAChangeAndRemovesEveryCopy) {
    std::filesystem::create_directories(data_.data_dir());
    write_all(sync_state_path(), R"({"users": {"U": {"pending_deletes": ["A", "B", "A"], "extra": 1}}, "x": 2})");
    clear_pending_delete("U", "A");
    EXPECT_EQ(pending_deletes("U"), (std::vector<std::string>{"B"}));
    EXPECT_EQ(read_all(sync_state_path()).find("extra"), std::string::npos);
    std::filesystem::remove(sync_state_path());
    clear_pending_delete("U", "absent");
    EXPECT_TRUE(std::filesystem::exists(sync_state_path()));
}

TEST_F(SyncState, LenientAndStrictReading) {
    std::filesystem::create_directories(data_.data_dir());
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {R"({"users": {"U": {}}})", true},
        {R"({"users": {"U": {"pending_rules_push": null}}})", true},
        {R"({"users": {"U": {"rules_version": 1, "rules_version": 2}}})", false},
        {R"({"users": {"U": {"rules_version": 1.5}}})", false},
        {R"({"users": {"U": {"generations": null}}})", false},
        {R"({"users": {"U": {"pending_rules_push": {}}}})", false},
        {R"({"users": {"U": {"pending_deletes": [1]}}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_all(sync_state_path(), c.text);
        std::string log = captured([] { EXPECT_EQ(synced_rules_version("U"), 0); });
        EXPECT_EQ(log.starts_with("[sync_state] parse failed (resetting): "), !c.reads) << log;
        EXPECT_EQ(read_all(sync_state_path()), c.text) << "reading never writes";
    }
}

TEST_F(SyncState, UnreadableFileIsSetAsideBeforeItIsReplaced) {
    std::filesystem::create_directories(data_.data_dir());
    const std::string broken = R"({"users": {"U": {"rules_version": 7}, "W": {"rules_version": 1.5}}})";
    write_all(sync_state_path(), broken);
    captured([] { set_rules_version("V", 2); });
    EXPECT_EQ(read_all(data_ / "sync_state.corrupt"), broken);
    EXPECT_EQ(synced_rules_version("V"), 2);
}

TEST_F(SyncState, ConcurrentChangesAreNotLost) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) add_pending_delete("U", "login-" + std::to_string(t) + "-" + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(pending_deletes("U").size(), 40u);
}

}  // namespace
}  // namespace vb
