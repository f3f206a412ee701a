#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using test::read_all;
using AtomicFile = test::ScratchDirTest;

TEST_F(AtomicFile, TemporarySiblingReplacesTheExtension) {
    EXPECT_EQ(pal::temporary_sibling("/d/state.json"), fs::path("/d/state.tmp"));
    EXPECT_EQ(pal::temporary_sibling("/d/ipc_token"), fs::path("/d/ipc_token.tmp"));
}

TEST_F(AtomicFile, ReplacesTheTargetWhole) {
    const fs::path target = dir_ / "state.json";
    ASSERT_TRUE(pal::write_file_atomic(target, "first, longer content"));
    ASSERT_TRUE(pal::write_file_atomic(target, "second"));
    EXPECT_EQ(read_all(target), "second");
    EXPECT_FALSE(fs::exists(dir_ / "state.tmp"));
}

TEST_F(AtomicFile, FailedRenameKeepsTheOldTarget) {
    const fs::path target = dir_ / "state.json";
    fs::create_directories(target / "child");  // a non-empty directory cannot be replaced by a file
    auto r = pal::write_file_atomic(target, "new");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(read_all(dir_ / "state.tmp"), "new");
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
