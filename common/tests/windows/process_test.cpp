#include "pal/process.hpp"

#include <gtest/gtest.h>

namespace {

// The child beside this test program, by full path.
std::string echo_args() {
    auto self = pal::current_executable();
    return self ? (self->parent_path() / "echo_args.exe").string() : std::string();
}

TEST(ProcessOutput, ReadsStandardOutputAndExitCode) {
    auto run = pal::run_process_output(echo_args(), {"3", "D:(A;;CC;;;SY)"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->standard_output, "D:(A;;CC;;;SY)|");
}

TEST(ProcessOutput, ArgumentsStayWholeAndMissingProgramsFail) {
    const std::vector<std::string> args{"0", "a b", "", "quote \" inside", R"(C:\path with\trailing\)", R"(back\\"slash)"};
    auto run = pal::run_process_output(echo_args(), args);
    ASSERT_TRUE(run);
    std::string expected;
    for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "|";
    EXPECT_EQ(run->standard_output, expected);
    EXPECT_FALSE(pal::run_process_output("velbrook-no-such-program", {}));
}

TEST(ProcessRun, GivesTheExitCodeWithStreamsDiscardedOrInherited) {
    for (const auto streams : {pal::ChildStreams::discard, pal::ChildStreams::inherit}) {
        auto code = pal::run_process(echo_args(), {"7", "shown when inherited"}, streams);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 7);
    }
}

TEST(ProcessOutput, CurrentExecutableIsThisTestProgram) {
    auto self = pal::current_executable();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->filename(), "common_tests.exe");
}

}  // namespace
