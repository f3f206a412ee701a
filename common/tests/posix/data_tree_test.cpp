#include "pal/data_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

class DataTreeTakeOver : public test::ScratchDirTest {};

// A link at a folder's place is taken over itself: what it points to keeps
// its owner.
TEST_F(DataTreeTakeOver, TakesTheLinkNotWhatItPointsTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can give an entry away";
    fs::create_directories(dir_ / "target");
    ASSERT_EQ(::chown((dir_ / "target").c_str(), nobody, nobody), 0);
    fs::create_directory_symlink(dir_ / "target", dir_ / "link");
    ASSERT_EQ(::lchown((dir_ / "link").c_str(), nobody, nobody), 0);

    ASSERT_TRUE(pal::take_over_entry(dir_ / "link"));
    struct stat link{};
    struct stat target{};
    ASSERT_EQ(::lstat((dir_ / "link").c_str(), &link), 0);
    ASSERT_EQ(::stat((dir_ / "target").c_str(), &target), 0);
    EXPECT_EQ(link.st_uid, ::geteuid());
    EXPECT_EQ(target.st_uid, nobody);
}

}  // namespace
