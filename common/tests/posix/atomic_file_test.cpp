#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using AtomicFileMode = test::ScratchDirTest;

unsigned mode_of(const fs::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST_F(AtomicFileMode, ReplacedForeignFileTakesTheRequestedMode) {
    for (const auto mode : {pal::shared_read_mode, pal::owner_only_mode}) {
        const fs::path target = dir_ / "session.json";
        std::ofstream(target) << "planted";
        fs::permissions(target, fs::perms::all);
        ASSERT_TRUE(pal::write_file_atomic(target, "secret", mode));
        EXPECT_EQ(mode_of(target), static_cast<unsigned>(mode));
    }
}

TEST_F(AtomicFileMode, ModeHoldsWhateverTheUmask) {
    const mode_t previous = ::umask(0077);
    const bool written = static_cast<bool>(pal::write_file_atomic(dir_ / "ipc_token", "t"));
    ::umask(0);
    const bool written_open = static_cast<bool>(pal::write_file_atomic(dir_ / "session.json", "s", pal::owner_only_mode));
    ::umask(previous);
    ASSERT_TRUE(written && written_open);
    EXPECT_EQ(mode_of(dir_ / "ipc_token"), 0644u);
    EXPECT_EQ(mode_of(dir_ / "session.json"), 0600u);
}

TEST(DataDir, FollowsProgramData) {
    ::setenv("ProgramData", "/tmp/pd", 1);
    EXPECT_EQ(pal::data_dir(), fs::path("/tmp/pd/Velbrook"));
    ::unsetenv("ProgramData");
    EXPECT_EQ(pal::data_dir(), fs::path("/var/lib/Velbrook"));
}

}  // namespace
