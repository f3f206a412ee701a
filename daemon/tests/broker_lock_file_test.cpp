#include <gtest/gtest.h>


#include "state/broker_lock_file.hpp"
#include "data_dir_env.hpp"

namespace vb {
namespace {

class BrokerLockFile : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(data_.data_dir()); }
    void write(std::string_view bytes) { test::write_all(broker_lock_path("tradovate/1/demo"), bytes); }

    test::ScratchDataDir data_{"broker-lock"};
};

TEST_F(BrokerLockFile, FileNames) {
    struct Case {
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {"tradovate/12345/demo", "broker_lock_tradovate_12345_demo.json"},
        {"tradovate/trader-1", "broker_lock_tradovate_trader_1.json"},
        {"é日本", "broker_lock____.json"},
        {"../x", "broker_lock____x.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(broker_lock_path(c.key), data_ / c.name) << c.key;
}

TEST_F(BrokerLockFile, ReadingAndTheQueries) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        bool engaged, verified, capped;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false, true, false},
        {"empty object", std::string("{}"), false, true, false},
        {"no prior_limits", std::string(R"({"locked": true})"), false, true, false},
        {"only the required keys", std::string(R"({"locked": true, "prior_limits": {}})"), true, true, true},
        {"locked, not all capped", std::string(R"({"locked": true, "all_capped": false, "prior_limits": {}})"), true, true,
         false},
        {"a saved limit", std::string(R"({"locked": false, "flatten_verified": false,
            "prior_limits": {"77": {"limit_id": 1, "long": 5, "short": 6}}})"),
         true, false, false},
        {"array form with every value", std::string(R"([true, true, false, {"9": [1, 2, 3]}])"), true, false, true},
        {"array form short of a value", std::string(R"([true, true, false])"), false, true, false},
        {"prior without short", std::string(R"({"locked": true, "prior_limits": {"9": {"limit_id": 1, "long": 2}}})"), false,
         true, false},
        {"null", std::string(R"({"locked": null, "prior_limits": {}})"), false, true, false},
        {"duplicate key", std::string(R"({"locked": true, "locked": true, "prior_limits": {}})"), false, true, false},
        {"trailing text", std::string(R"({"locked": true, "prior_limits": {}} x)"), false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(broker_lock_path("tradovate/1/demo"));
        if (c.bytes) write(*c.bytes);
        EXPECT_EQ(broker_lock_engaged("tradovate/1/demo"), c.engaged);
        EXPECT_EQ(flatten_verified("tradovate/1/demo"), c.verified);
        EXPECT_EQ(broker_lock_capped("tradovate/1/demo"), c.capped);
    }
}

TEST_F(BrokerLockFile, SettingFlattenVerifiedWritesTheWholeRecord) {
    ::testing::internal::CaptureStderr();
    set_flatten_verified("tradovate/1/demo", false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test::read_all(broker_lock_path("tradovate/1/demo")),
              "{\n  \"locked\": false,\n  \"all_capped\": true,\n  \"flatten_verified\": false,\n  \"prior_limits\": {}\n}");

    write(R"({"locked": true, "prior_limits": {"77": {"limit_id": 1, "long": 5, "short": 6}}, "extra": 1})");
    set_flatten_verified("tradovate/1/demo", true);
    BrokerLockState expected;
    expected.locked = true;
    expected.prior_limits["77"] = Prior{1, 5, 6};
    EXPECT_EQ(load_broker_lock("tradovate/1/demo"), expected);
}

// Every poll of a session reads its record: a read that finds what was known
// leaves the known records as they were, one that finds a change shows it.
TEST_F(BrokerLockFile, KnownRecordsChangeOnlyWithWhatTheFilesHold) {
    for (const char* key : {"tradovate/1/demo", "tradovate/2/demo"}) save_broker_lock(BrokerLockState{}, key);
    const auto known = known_broker_locks(data_.data_dir());
    const std::uint64_t version = known_broker_locks_version();
    EXPECT_FALSE(broker_lock_engaged("tradovate/1/demo"));
    save_broker_lock(BrokerLockState{}, "tradovate/2/demo");
    EXPECT_EQ(known_broker_locks_version(), version);
    EXPECT_EQ(known_broker_locks(data_.data_dir()), known);

    write(R"({"locked": true, "prior_limits": {}})");
    EXPECT_TRUE(broker_lock_engaged("tradovate/1/demo"));
    EXPECT_NE(known_broker_locks_version(), version);
    const auto now_known = known_broker_locks(data_.data_dir());
    ASSERT_TRUE(now_known);
    EXPECT_TRUE(now_known->at("tradovate/1/demo").locked);
    EXPECT_EQ(now_known->at("tradovate/2/demo"), BrokerLockState{});

    // Another key of the same file takes the record's place.
    EXPECT_TRUE(broker_lock_engaged("tradovate/1.demo"));
    EXPECT_FALSE(known_broker_locks(data_.data_dir())->contains("tradovate/1/demo"));
}

TEST_F(BrokerLockFile, FailedSaveIsLoggedWithTheKeyAsGiven) {
    std::filesystem::create_directories(broker_lock_path("a/b") / "blocker");  // the rename onto it fails
    ::testing::internal::CaptureStderr();
    save_broker_lock(BrokerLockState{}, "a/b");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("[broker_lock] atomic write failed for a/b: ")) << log;
    EXPECT_TRUE(std::filesystem::is_directory(broker_lock_path("a/b")));
    EXPECT_TRUE(test::temporary_files_in(data_.data_dir()).empty());
}

}  // namespace
}  // namespace vb
