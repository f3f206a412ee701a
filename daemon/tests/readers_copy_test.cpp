#include "state/readers_copy.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data_dir_env.hpp"
#include "runtime/published.hpp"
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

    // Saves as the service's tasks do: while holding a slot whose holders
    // leave the copies owed to its after-edit step.
    void under_slot(auto&& save) {
        auto held = slot_.try_edit();
        ASSERT_TRUE(held);
        save();
    }

    test::ScratchDataDir data_{"readers-copy"};
    asio::io_context io_;
    Published<int> slot_{io_.get_executor(), 0, publish_owed_readers_copies};
};

// Each lock record's copy follows it into the readers' folder, under the
// record's name.
TEST_F(ReadersCopy, EachLockRecordIsCopiedForUsersAsItIsSaved) {
    const fs::path dir = data_.data_dir();
    EnforcementState state;
    state.cloud_locked = true;
    under_slot([&] { ASSERT_TRUE(save_state(state)); });
    ASSERT_TRUE(write_clock_file(clock_file_path(dir), ClockRecord{1, 2, std::nullopt}));
    CooldownTrackers trackers;
    RuleConfig rules;
    rules.cooldown_minutes = 10;
    under_slot([&] { ASSERT_TRUE(start_cooldown(trackers, "tradovate", rules)); });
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
    const std::string first = logged([&] { under_slot([&] { EXPECT_TRUE(save_state(state)); }); });
    EXPECT_TRUE(first.starts_with("[state] " + copy.string() + " not updated (")) << first;
    EXPECT_TRUE(first.ends_with("); the service's own record is saved, will retry\n")) << first;
    EXPECT_TRUE(state_saved(state));
    state.cloud_locked = false;
    EXPECT_EQ(logged([&] { under_slot([&] { EXPECT_TRUE(save_state(state)); }); }), "") << "said once while it lasts";

    fs::remove_all(copy);
    EXPECT_EQ(logged([&] { refresh_readers_copies(dir); }), "[state] " + copy.string() + " updated again\n");
    EXPECT_EQ(test::read_all(copy), test::read_all(state_file_path(dir)));
    EXPECT_EQ(logged([&] { refresh_readers_copies(dir); }), "");
}

// The holder that saves the record never writes its copy: the copy is
// written once the slot is free (another task may take it meanwhile) and
// after the slot's snapshot shows the change, so a status never lags
// behind the copy.
TEST_F(ReadersCopy, ACopyIsWrittenOnlyOnceItsSlotIsFree) {
    const fs::path dir = data_.data_dir();
    const fs::path copy = readers_folder(dir) / "state.json";
    std::optional<Published<EnforcementState>> slot;
    struct Seen {
        bool slot_free = false;
        bool snapshot_locked = false;
        bool copied = false;
    };
    std::vector<Seen> seen;
    bool looking = false;
    slot.emplace(io_.get_executor(), EnforcementState{}, [&] {
        // The look at the slot takes and lets it go again, which runs this once more.
        if (std::exchange(looking, true)) return;
        Seen now{slot->try_edit().has_value(), slot->snapshot()->cloud_locked};
        publish_owed_readers_copies();
        now.copied = test::read_all(copy) == test::read_all(state_file_path(dir));
        seen.push_back(now);
        looking = false;
    });
    {
        auto held = slot->try_edit();
        ASSERT_TRUE(held);
        (*held)->cloud_locked = true;
        ASSERT_TRUE(save_state(**held));
        EXPECT_TRUE(state_saved(**held)) << "the record is saved while the slot is held";
        EXPECT_FALSE(fs::exists(copy)) << "its copy is not written while the slot is held";
    }
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_TRUE(seen[0].slot_free);
    EXPECT_TRUE(seen[0].snapshot_locked);
    EXPECT_TRUE(seen[0].copied);
}

// Saves racing from several threads, with the schedule's refresh and a
// reader watching the copy through the first half of them: each copy is
// written after its slot is let go, in whatever order the writers come, yet
// the copy only ever moves on to a newer save, and the savers alone leave
// the last one. (On Windows a reader holding the copy open makes a write
// fail until a later one, so the last saves come once the reader is gone.)
TEST_F(ReadersCopy, RacingSavesNeverTakeTheCopyBackAndLeaveTheNewest) {
    const fs::path dir = data_.data_dir();
    const fs::path copy = readers_folder(dir) / "state.json";
    Published<EnforcementState> slot{io_.get_executor(), EnforcementState{}, publish_owed_readers_copies};
    constexpr int savers = 4;
    constexpr int saves_each = 25;
    constexpr int watched_saves = savers * saves_each / 2;
    std::atomic<int> saves_made{0};
    std::atomic<bool> watching{true};
    const auto save_in_turn = [&] {
        for (int save = 0; save < saves_each; ++save) {
            for (int tries = 0;; ++tries) {
                ASSERT_LT(tries, 10'000'000) << "the slot never came free";
                if (saves_made >= watched_saves && watching) {
                    std::this_thread::yield();
                    continue;
                }
                auto held = slot.try_edit();
                if (!held) {
                    std::this_thread::yield();
                    continue;
                }
                ++(*held)->cloud_versions["u"];
                ASSERT_TRUE(save_state(**held));
                ++saves_made;
                break;
            }
        }
    };
    std::vector<std::int64_t> versions_seen;
    std::thread watcher([&] {
        for (int look = 0; (saves_made < watched_saves || versions_seen.empty()) && look < 1'000'000; ++look) {
            const StateFileRead read = read_state_file(copy, 0);
            if (read.status != StateFileStatus::loaded) continue;
            const auto version = read.state.cloud_versions.find("u");
            if (version != read.state.cloud_versions.end()) versions_seen.push_back(version->second);
        }
        watching = false;
    });
    std::thread refresher([&] {
        for (int pass = 0; watching && pass < 100'000; ++pass) refresh_readers_copies(dir);
    });
    std::vector<std::thread> threads;
    for (int saver = 0; saver < savers; ++saver) threads.emplace_back(save_in_turn);
    for (std::thread& thread : threads) thread.join();
    refresher.join();
    watcher.join();

    EXPECT_EQ(read_state_file(copy, 0).state.cloud_versions, (std::map<std::string, std::int64_t>{{"u", savers * saves_each}}));
    EXPECT_EQ(test::read_all(copy), test::read_all(state_file_path(dir)));
    EXPECT_FALSE(versions_seen.empty());
    EXPECT_TRUE(std::is_sorted(versions_seen.begin(), versions_seen.end())) << "the copy went back to an older save";
}

}  // namespace
}  // namespace vb
