#pragma once
// Whole-file replace of a file the service or the shell writes.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pal {

// Readable by everyone, writable by the owner (0644 on Linux).
inline constexpr std::filesystem::perms shared_read_mode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
    std::filesystem::perms::others_read;
// Readable by every local user wherever it is written: 0644 on Linux; on
// Windows the file gets rules of its own that let users read it, while one
// of shared_read_mode takes the folder's, and the service's data folder
// hands users' read down to no file. A bit above the Unix mode tells it
// apart; Linux leaves that bit out.
inline constexpr std::filesystem::perms users_read_mode =
    shared_read_mode | static_cast<std::filesystem::perms>(0x10000);
// Readable and writable by the owner only (0600 on Linux).
inline constexpr std::filesystem::perms owner_only_mode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Replaces `target` whole: writes a fresh temporary file beside it (created
// exclusively under a name nothing holds, never through a link, with `mode`
// from its first byte on), flushes it to disk and renames it onto the target.
// Whatever is at the target (a link, another user's file) is replaced, never
// written through. The first failing step's error is returned; the target
// then keeps its old content and the temporary file is gone. Creates no
// directory and takes no lock: one writer per target at a time.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                       std::filesystem::perms mode = shared_read_mode);

}  // namespace pal
