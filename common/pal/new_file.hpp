#pragma once
// Publishing a new file under a name that nothing may hold yet.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pal {

// Creates `temporary` (failing if it exists), writes `bytes`, flushes them to
// disk and, with the file still open, renames it to `target` unless an entry
// already exists there (then std::errc::file_exists). The first failing
// step's error is returned; removing the temporary file is the caller's.
std::expected<void, std::error_code> write_new_file_no_replace(const std::filesystem::path& temporary,
                                                               std::string_view bytes,
                                                               const std::filesystem::path& target);

}  // namespace pal
