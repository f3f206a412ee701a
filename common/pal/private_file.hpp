#pragma once
// A file of the service's own that no other account may open, so that none
// can hold it or take a lock on it.

#include <expected>
#include <filesystem>
#include <system_error>

namespace pal {

// Creates an empty file at `path` that only the running account may open
// (Linux: 0600 whatever the umask; Windows: the system and administrators
// alone, rules of its own from its first moment), failing when any entry, a
// link included, is there already (std::errc::file_exists).
std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path);

}  // namespace pal
