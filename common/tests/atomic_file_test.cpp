#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vb-atomic-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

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
