/*
 * Starts child processes and checks what comes back: the exit code, the captured standard output,
 * the way arguments survive the command line, and which file a system tool's name resolves to.
 * Nearly all runs use one small child that ends with its first argument as exit code and prints
 * each later argument followed by a bar, so expected output can be built from the argument list.
 * The fixture goes further and changes the working folder and PATH of the whole test process, then
 * puts both back after each test.
 */
#include "pal/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>

#include "pal/windows/command_line.hpp"
#include "pal/windows/win_error.hpp"
#include "scratch_dir.hpp"

namespace {

std::wstring windows_text(std::string_view utf8) { return pal::windows::widen(utf8); }

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The child beside this test program, by full path.
std::string echo_args() {
    auto self = pal::current_executable();
    // An unknown own path gives an empty string, so the failure shows up later in the test that
    // tries to start the child.
    return self ? (self->parent_path() / "echo_args.exe").string() : std::string();
}

// The installer hands its folder check the folder as the rest of the line,
// blanks and quotation marks as written.
TEST(CommandLine, TheTextAfterTheProgramIsTakenAsWritten) {
    // One blank after the program name is the separator and is dropped, while further blanks
    // belong to the rest: two blanks before C: leave one. A name with an unclosed quotation mark
    // takes up the whole line and leaves nothing.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\"C:\\Temp\\check.exe\" C:\\Program Files\\Velbrook ", L"C:\\Program Files\\Velbrook "},
        {L"check.exe \"C:\\quoted\"", L"\"C:\\quoted\""},
        {L"check.exe  C:\\led by a blank", L" C:\\led by a blank"},
        {L"\"C:\\Temp\\check.exe\"", L""},
        {L"check.exe", L""},
        {L"\"C:\\unclosed quote", L""},
    };
    for (const auto& [line, rest] : cases) EXPECT_EQ(pal::windows::text_after_program(line), rest) << pal::windows::narrow(line);
}

TEST(ProcessOutput, ReadsStandardOutputAndExitCode) {
    // The semicolons and parentheses must reach the child unchanged, and the 3 comes back as the
    // exit code instead of being printed.
    auto run = pal::run_process_output(echo_args(), {"3", "D:(A;;CC;;;SY)"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->standard_output, "D:(A;;CC;;;SY)|");
}

TEST(ProcessOutput, ArgumentsStayWholeAndMissingProgramsFail) {
    // These are the hard cases for Windows quoting: a blank, an empty argument, an inner quotation
    // mark, and backslashes before a quotation mark or at the end. A trailing backslash in a
    // quoted argument would escape the closing mark if it were not doubled.
    const std::vector<std::string> args{"0", "a b", "", "quote \" inside", R"(C:\path with\trailing\)", R"(back\\"slash)"};
    auto run = pal::run_process_output(echo_args(), args);
    ASSERT_TRUE(run);
    std::string expected;
    // Counting starts at 1 because the child uses argument 0 as its exit code and does not print
    // it.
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

// A program named as a system tool, planted in the working folder and first
// on PATH, as anyone who can write there could.
class PlantedTool : public test::ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // The echoing child under the tool's name gives itself away by printing its arguments if
        // it is the one that runs.
        std::filesystem::copy_file(echo_args(), dir_ / "netsh.exe");
        old_folder_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        const wchar_t* path = ::_wgetenv(L"PATH");
        // The value is copied because the pointer from the C runtime need not outlive the change
        // to PATH that follows.
        old_path_ = path == nullptr ? L"" : path;
        ::_wputenv_s(L"PATH", (dir_.wstring() + L";" + old_path_).c_str());
    }
    // Setting a variable to an empty string removes it in the Windows C runtime, so the tools
    // folder of one test does not reach the next.
    void TearDown() override {
        ::_wputenv_s(L"PATH", old_path_.c_str());
        ::_wputenv_s(L"VELBROOK_TEST_TOOLS_DIR", L"");
        // Windows does not delete a folder that is a process's current one, so the test moves out
        // before the base class tears down.
        std::filesystem::current_path(old_folder_);
        ScratchDirTest::TearDown();
    }

    std::filesystem::path old_folder_;
    std::wstring old_path_;
};

// Nor does a SystemRoot that leads to a planted System32 move the folder.
TEST_F(PlantedTool, SystemToolsComeFromTheSystemFolderOnly) {
    wchar_t system_folder[MAX_PATH];
    // On success the length leaves out the terminating null, so it can size the string in the
    // comparison below.
    const UINT length = ::GetSystemDirectoryW(system_folder, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::filesystem::create_directories(dir_ / "System32");
    std::filesystem::copy_file(echo_args(), dir_ / "System32" / "netsh.exe");
    const wchar_t* system_root = ::_wgetenv(L"SystemRoot");
    ASSERT_NE(system_root, nullptr);
    const std::wstring old_root = system_root;
    ::_wputenv_s(L"SystemRoot", dir_.c_str());
    // The name is resolved while SystemRoot still points at the planted folder. The variable is
    // restored straight after, before any child starts and before an assertion can end the test.
    const std::string tool = pal::system_tool("netsh");
    ::_wputenv_s(L"SystemRoot", old_root.c_str());
    // Windows paths ignore case, so both sides are lowered before they are compared.
    EXPECT_EQ(lower(windows_text(tool)), lower(std::wstring(system_folder, length) + LR"(\netsh.exe)"));
    auto run = pal::run_process_output(tool, {"0", "planted"});
    ASSERT_TRUE(run) << run.error().message();
    // The real tool may print anything or reject the arguments; only the planted child's mark
    // would be wrong.
    EXPECT_EQ(run->standard_output.find("planted|"), std::string::npos) << run->standard_output;
}

TEST_F(PlantedTool, TestBuildsTakeTheToolsFolderFromTheEnvironment) {
    ::_wputenv_s(L"VELBROOK_TEST_TOOLS_DIR", dir_.c_str());
    const std::string tool = pal::system_tool("netsh");
    EXPECT_EQ(std::filesystem::path(windows_text(tool)), dir_ / "netsh.exe");
    auto run = pal::run_process_output(tool, {"0", "planted"});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->standard_output, "planted|");
}
