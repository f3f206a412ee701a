#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "pal/data_tree.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Kind = pal::FolderFound::Kind;

class FolderFound : public test::ScratchDirTest {};

// A folder the installation makes is one it trusts when it looks again; what
// else is at a folder's place is told apart.
TEST_F(FolderFound, TellsTheInstallationsFolderFromWhatElseIsThere) {
    ASSERT_TRUE(pal::create_protected_folder(dir_ / "made"));
    std::ofstream(dir_ / "file") << "x";
    const struct {
        const char* name;
        pal::FolderFound found;
    } cases[] = {
        {"made", {Kind::folder, true}},
        {"file", {Kind::not_folder, false}},
        {"absent", {Kind::absent, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = pal::inspect_folder(dir_ / c.name);
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(*found, c.found);
    }
}

// Neither making a folder nor moving one aside takes over or replaces what
// is already at its place.
TEST_F(FolderFound, NeitherCreationNorMoveReplacesAnEntry) {
    fs::create_directories(dir_ / "theirs");
    std::ofstream(dir_ / "theirs" / "kept") << "x";
    std::ofstream(dir_ / "file") << "x";
    for (const char* taken : {"theirs", "file"}) {
        SCOPED_TRACE(taken);
        const auto made = pal::create_protected_folder(dir_ / taken);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), std::errc::file_exists);
    }
    const auto moved = pal::move_entry(dir_ / "theirs", dir_ / "file");
    ASSERT_FALSE(moved);
    EXPECT_EQ(test::read_all(dir_ / "file"), "x");

    ASSERT_TRUE(pal::move_entry(dir_ / "theirs", dir_ / "aside"));
    EXPECT_EQ(test::read_all(dir_ / "aside" / "kept"), "x");
    EXPECT_FALSE(fs::exists(dir_ / "theirs"));
}

// A folder whose rules kept the installer out is given to it where it lies;
// nothing else is changed, and nothing there is no folder to take.
TEST_F(FolderFound, TakingOverLeavesTheEntryWhereItIs) {
    fs::create_directories(dir_ / "kept-out" / "inside");
    ASSERT_TRUE(pal::take_over_entry(dir_ / "kept-out"));
    const auto found = pal::inspect_folder(dir_ / "kept-out");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->kind, Kind::folder);
    EXPECT_TRUE(fs::is_directory(dir_ / "kept-out" / "inside"));

    const auto absent = pal::take_over_entry(dir_ / "absent");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
