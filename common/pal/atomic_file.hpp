#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pal {

// The sibling a whole-file replace writes first: the target's extension
// replaced by "tmp" ("state.json" -> "state.tmp"), or ".tmp" added.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Replaces `target` whole: writes the temporary sibling, flushes it to disk
// and renames it onto the target. The first failing step's error is returned;
// the target then keeps its old content. Creates no directory and takes no
// lock: one writer per target at a time.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace pal
