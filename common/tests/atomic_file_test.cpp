#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "file_link.hpp"
#include "pal/atomic_file.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using test::read_all;
using AtomicFile = test::ScratchDirTest;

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
        // False when this system cannot plant it.
        std::function<bool(const fs::path& target)> plant;
    };
    const Case cases[] = {
        {"symbolic link at the target", [&](const fs::path& t) { return test::create_file_link(outside, t); }},
        {"hard link at the target",
         [&](const fs::path& t) {
             fs::create_hard_link(outside, t);
             return true;
         }},
        {"link at the old fixed temporary name",
         [&](const fs::path& t) { return test::create_file_link(outside, fs::path(t).replace_extension("tmp")); }},
        {"file at the old fixed temporary name, open to all",
         [&](const fs::path& t) {
             const fs::path tmp = fs::path(t).replace_extension("tmp");
             std::ofstream(tmp) << "planted";
             fs::permissions(tmp, fs::perms::all);
             return true;
         }},
        {"another's file at the target",
         [&](const fs::path& t) {
             std::ofstream(t) << "planted";
             fs::permissions(t, fs::perms::all);
             return true;
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(outside) << "untouched";
        const fs::path target = dir_ / "session.json";
        if (!c.plant(target)) {
            std::cout << "not planted here: " << c.name << "\n";
            continue;
        }
        ASSERT_TRUE(pal::write_file_atomic(target, "secret")) << c.name;
        EXPECT_EQ(read_all(outside), "untouched") << c.name;
        EXPECT_FALSE(fs::is_symlink(target)) << c.name;
        EXPECT_EQ(read_all(target), "secret") << c.name;
        const fs::path old_temporary = fs::path(target).replace_extension("tmp");
        if (fs::is_regular_file(fs::symlink_status(old_temporary))) {
            EXPECT_EQ(read_all(old_temporary), "planted") << c.name;
        }
    }
}

TEST_F(AtomicFile, NamesOutsideAsciiWork) {
    const fs::path folder = dir_ / fs::path(u8"Zo\u00eb \u6570\u636e");
    fs::create_directories(folder);
    const fs::path target = folder / fs::path(u8"r\u00e8gles.json");
    ASSERT_TRUE(pal::write_file_atomic(target, "first"));
    ASSERT_TRUE(pal::write_file_atomic(target, "second"));
    EXPECT_EQ(read_all(target), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
}

TEST_F(AtomicFile, MissingFolderIsAnError) {
    EXPECT_FALSE(pal::write_file_atomic(dir_ / "absent" / "x.json", "x"));
}

}  // namespace
