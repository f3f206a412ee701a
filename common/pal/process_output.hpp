#pragma once
// Running a tool by bare program name and reading what it prints.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pal {

struct ProcessOutput {
    int exit_code = 0;  // 128 + signal for a child ended by a signal
    std::string standard_output;
};

// Starts `program` (looked up on PATH) with `args`, no shell; standard input
// and errors go to /dev/null; waits for it and returns its output.
std::expected<ProcessOutput, std::error_code> run_process_output(std::string_view program,
                                                                 const std::vector<std::string>& args);

// The path of the running program.
std::expected<std::filesystem::path, std::error_code> current_executable();

}  // namespace pal
