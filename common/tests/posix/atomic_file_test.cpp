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
    const struct {
        fs::perms mode;
        unsigned written;
    } cases[] = {{pal::shared_read_mode, 0644}, {pal::owner_only_mode, 0600}, {pal::users_read_mode, 0644}};
    for (const auto& c : cases) {
        const fs::path target = dir_ / "session.json";
        std::ofstream(target) << "planted";
        fs::permissions(target, fs::perms::all);
        ASSERT_TRUE(pal::write_file_atomic(target, "secret", c.mode));
        EXPECT_EQ(mode_of(target), c.written);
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

TEST(DataDir, TellsWhetherAFolderIsItWithoutBuildingOne) {
    struct Case {
        const char* program_data;  // null: unset
        const char* dir;
        bool is;
    };
    const Case cases[] = {
        {"/tmp/pd", "/tmp/pd/Velbrook", true},     {"/tmp/pd/", "/tmp/pd/Velbrook", true},
        {nullptr, "/var/lib/Velbrook", true},      {"", "/var/lib/Velbrook", true},
        {"/tmp/pd", "/tmp/pdx/Velbrook", false},   {"/tmp/pd", "/tmp/pd/Velbrookx", false},
        {"/tmp/pd", "/tmp/pd/Velbrook/", false},   {"/tmp/pd", "/tmp/pdVelbrook", false},
        {"/tmp/pd", "/tmp/other/Velbrook", false}, {nullptr, "/tmp/pd/Velbrook", false},
    };
    for (const Case& c : cases) {
        if (c.program_data) ::setenv("ProgramData", c.program_data, 1);
        else ::unsetenv("ProgramData");
        EXPECT_EQ(pal::data_dir_is(c.dir), c.is) << (c.program_data ? c.program_data : "(unset)") << " " << c.dir;
        EXPECT_TRUE(pal::data_dir_is(pal::data_dir()));
    }
    ::unsetenv("ProgramData");
}

}  // namespace
