#pragma once
// Child processes started by program name or path, with the arguments exactly
// as given: no shell and no quoting, so an argument holding blanks reaches the
// program as one argument.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pal {

enum class ChildStreams {
    discard,  // standard input closed, output and errors captured and dropped
    inherit,  // the caller's own standard streams
};

// The program to start for one of the system's own tools (`netsh`, `net`,
// `attrib`, `ipconfig`, `sc`, `rundll32`, `msiexec`). On Windows the full
// path of the tool in the system folder as GetSystemDirectoryW gives it (no
// setting of the environment moves it), so that a program of the same name
// planted in the working folder or on PATH never stands in for it; empty,
// so that nothing starts, when the system folder cannot be read. Test builds
// take the folder from %VELBROOK_TEST_TOOLS_DIR% when set. On Linux the bare
// name, looked up on PATH, where the tests put the stand-ins.
std::string system_tool(std::string_view name);

// Starts `program` (a bare name is looked up on PATH) with `args` after the program name, waits for it to
// end and returns its exit code. A child ended by a signal reports 128 plus
// the signal number, as a shell does. The error is the start failure.
std::expected<int, std::error_code> run_process(std::string_view program, const std::vector<std::string>& args,
                                                ChildStreams streams);

struct ProcessOutput {
    int exit_code = 0;  // as run_process gives it
    std::string standard_output;
};

// As run_process, but the child's standard output is read and returned;
// its standard input and errors go to /dev/null.
std::expected<ProcessOutput, std::error_code> run_process_output(std::string_view program,
                                                                 const std::vector<std::string>& args);

// The path of the running program.
std::expected<std::filesystem::path, std::error_code> current_executable();

}  // namespace pal
