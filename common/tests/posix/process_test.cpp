#include "pal/process.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ProcessOutput, ReadsStandardOutputOnly) {
    auto run = pal::run_process_output("sh", {"-c", "printf 'D:(A;;CC;;;SY)\\nline two'; echo noise >&2; exit 3"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->standard_output, "D:(A;;CC;;;SY)\nline two");
}

TEST(ProcessOutput, ArgumentsStayWholeAndMissingProgramsFail) {
    auto run = pal::run_process_output("sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "c"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->standard_output, "a b|c|");
    EXPECT_FALSE(pal::run_process_output("velbrook-no-such-program", {}));
}

TEST(ProcessOutput, CurrentExecutableIsThisTestProgram) {
    auto self = pal::current_executable();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->filename(), "common_tests");
}

}  // namespace
