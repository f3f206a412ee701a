#include "state/readers_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data_dir_env.hpp"
#include "state/clock_file.hpp"
#include "state/cooldowns.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;

class ReadersCopy : public ::testing::Test {
protected:
    static std::string logged(auto&& action) {
        ::testing::internal::CaptureStderr();
        action();
        return ::testing::internal::GetCapturedStderr();
    }

    test::ScratchDataDir data_{"readers-copy"};
};

// Each lock record's copy follows it into the readers' folder, under the
// record's name.
TEST_F(ReadersCopy, EachLockRecordIsCopiedForUsersAsItIsSaved) {
    const fs::path dir = data_.data_dir();
    EnforcementState state;
    state.cloud_locked = true;
    ASSERT_TRUE(save_state(state));
    ASSERT_TRUE(write_clock_file(clock_file_path(dir), ClockRecord{1, 2, std::nullopt}));
    CooldownTrackers trackers;
    RuleConfig rules;
    rules.cooldown_minutes = 10;
    ASSERT_TRUE(start_cooldown(trackers, "tradovate", rules));
    for (const fs::path& record : published_records(dir)) {
        SCOPED_TRACE(record.filename().string());
        EXPECT_EQ(test::read_all(readers_folder(dir) / record.filename()), test::read_all(record));
    }
}

// A copy that cannot be replaced (on Windows a user's program holding it
// open; here a folder in its place) never fails the record's save: it is
// said once, and written again by the next refresh once it can be.
TEST_F(ReadersCopy, ACopyThatCannotBeWrittenLeavesTheRecordSavedAndCatchesUp) {
    const fs::path dir = data_.data_dir();
    const fs::path copy = readers_folder(dir) / "state.json";
    fs::create_directories(copy / "blocking");
    EnforcementState state;
    state.cloud_locked = true;
    const std::string first = logged([&] { EXPECT_TRUE(save_state(state)); });
    EXPECT_TRUE(first.starts_with("[state] " + copy.string() + " not updated (")) << first;
    EXPECT_TRUE(first.ends_with("); the service's own record is saved, will retry\n")) << first;
    EXPECT_TRUE(state_saved(state));
    state.cloud_locked = false;
    EXPECT_EQ(logged([&] { EXPECT_TRUE(save_state(state)); }), "") << "said once while it lasts";

    fs::remove_all(copy);
    EXPECT_EQ(logged([&] { refresh_readers_copies(dir); }), "[state] " + copy.string() + " updated again\n");
    EXPECT_EQ(test::read_all(copy), test::read_all(state_file_path(dir)));
    EXPECT_EQ(logged([&] { refresh_readers_copies(dir); }), "");
}

}  // namespace
}  // namespace vb
