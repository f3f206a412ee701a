#pragma once
// Where a process with no console writes its log lines.

#include <filesystem>

namespace pal {

// Sends the process's standard error to the end of `path`, created
// owner-only when missing and never through a link. Nothing changes when
// the file cannot be opened.
void append_stderr_to(const std::filesystem::path& path);

}  // namespace pal
