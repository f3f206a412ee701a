#pragma once
// Whole-file replace of a file that only its owner may read.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pal {

// `write_file_atomic` with the new file readable and writable by its owner
// only (0600 on Linux), from its first byte on.
std::expected<void, std::error_code> write_private_file_atomic(const std::filesystem::path& target,
                                                               std::string_view bytes);

}  // namespace pal
