#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using test::read_all;
using AtomicFile = test::ScratchDirTest;

unsigned mode_of(const fs::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST_F(AtomicFile, ReplacesTheTargetWholeAndLeavesNothingBeside) {
    const fs::path target = dir_ / "state.json";
    ASSERT_TRUE(pal::write_file_atomic(target, "first, longer content"));
    ASSERT_TRUE(pal::write_file_atomic(target, "second"));
    EXPECT_EQ(read_all(target), "second");
    EXPECT_EQ(test::files_in(dir_), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFile, FailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
    const fs::path target = dir_ / "state.json";
    fs::create_directories(target / "child");  // a non-empty directory cannot be replaced by a file
    auto r = pal::write_file_atomic(target, "new");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(test::files_in(dir_), std::vector<std::string>{"state.json"});
}

// What another local user might have put in the folder before the write.
TEST_F(AtomicFile, PlantedEntriesNeitherRedirectNorReceiveTheWrite) {
    const fs::path outside = dir_ / "outside.txt";
    struct Case {
        const char* name;
        std::function<void(const fs::path& target)> plant;
    };
    const Case cases[] = {
        {"link at the target", [&](const fs::path& t) { fs::create_symlink(outside, t); }},
        {"link at the old fixed temporary name", [&](const fs::path& t) { fs::create_symlink(outside, fs::path(t).replace_extension("tmp")); }},
        {"file at the old fixed temporary name, open to all",
         [&](const fs::path& t) {
             const fs::path tmp = fs::path(t).replace_extension("tmp");
             std::ofstream(tmp) << "planted";
             fs::permissions(tmp, fs::perms::all);
         }},
        {"another's file at the target", [&](const fs::path& t) { std::ofstream(t) << "planted"; fs::permissions(t, fs::perms::all); }},
    };
    for (const auto& c : cases) {
        for (const auto mode : {pal::shared_read_mode, pal::owner_only_mode}) {
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            std::ofstream(outside) << "untouched";
            const fs::path target = dir_ / "session.json";
            c.plant(target);
            ASSERT_TRUE(pal::write_file_atomic(target, "secret", mode)) << c.name;
            EXPECT_EQ(read_all(outside), "untouched") << c.name;
            EXPECT_FALSE(fs::is_symlink(target)) << c.name;
            EXPECT_EQ(read_all(target), "secret") << c.name;
            EXPECT_EQ(mode_of(target), static_cast<unsigned>(mode)) << c.name;
            const fs::path old_temporary = fs::path(target).replace_extension("tmp");
            if (fs::is_regular_file(fs::symlink_status(old_temporary))) {
                EXPECT_EQ(read_all(old_temporary), "planted") << c.name;
            }
        }
    }
}

TEST_F(AtomicFile, ModeHoldsWhateverTheUmask) {
    const mode_t previous = ::umask(0077);
    const bool written = static_cast<bool>(pal::write_file_atomic(dir_ / "ipc_token", "t"));
    ::umask(0);
    const bool written_open = static_cast<bool>(pal::write_file_atomic(dir_ / "session.json", "s", pal::owner_only_mode));
    ::umask(previous);
    ASSERT_TRUE(written && written_open);
    EXPECT_EQ(mode_of(dir_ / "ipc_token"), 0644u);
    EXPECT_EQ(mode_of(dir_ / "session.json"), 0600u);
}

TEST_F(AtomicFile, MissingFolderIsAnError) {
    EXPECT_FALSE(pal::write_file_atomic(dir_ / "absent" / "x.json", "x"));
}

TEST(DataDir, FollowsProgramData) {
    ::setenv("ProgramData", "/tmp/pd", 1);
    EXPECT_EQ(pal::data_dir(), fs::path("/tmp/pd/Velbrook"));
    ::unsetenv("ProgramData");
    EXPECT_EQ(pal::data_dir(), fs::path("/var/lib/Velbrook"));
}

}  // namespace
