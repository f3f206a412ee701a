#include "pal/data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

TEST(DataDir, IsUnderProgramDataAndTakesNamesOutsideAscii) {
    const fs::path scratch = LR"(C:\Zo\u00eb \u6570\u636e)";
    ASSERT_EQ(::_wputenv_s(L"ProgramData", scratch.c_str()), 0);
    EXPECT_EQ(pal::data_dir(), scratch / "Velbrook");
    // Without the tests' folder: the machine's own program-data folder.
    ASSERT_EQ(::_wputenv_s(L"ProgramData", L""), 0);
    EXPECT_EQ(pal::data_dir().filename(), "Velbrook");
    EXPECT_EQ(pal::data_dir().parent_path().filename(), "ProgramData");
}

}  // namespace
