#include "pal/data_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

TEST(DataDir, IsUnderProgramDataAndTakesNamesOutsideAscii) {
    const fs::path scratch = LR"(C:\Zo\u00eb \u6570\u636e)";
    ASSERT_EQ(::_wputenv_s(L"ProgramData", scratch.c_str()), 0);
    EXPECT_EQ(pal::data_dir(), scratch / "Velbrook");
    EXPECT_TRUE(pal::data_dir_is(scratch / "Velbrook"));
    EXPECT_FALSE(pal::data_dir_is(scratch / "Other"));
    // Without the variable: the known folder.
    ASSERT_EQ(::_wputenv_s(L"ProgramData", L""), 0);
    EXPECT_EQ(pal::data_dir().filename(), "Velbrook");
    EXPECT_EQ(pal::data_dir().parent_path().filename(), "ProgramData");
}

}  // namespace
