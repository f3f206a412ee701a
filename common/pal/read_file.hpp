#pragma once
// Reading a whole file at once.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace pal {

// Every byte of the file, read through a handle that no child process
// inherits.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace pal
