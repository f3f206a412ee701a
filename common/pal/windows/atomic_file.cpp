#include "../atomic_file.hpp"

#include <optional>

#include "../unique_sibling.hpp"
#include "access_rules.hpp"
#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// A clash with a random name is next to impossible; a few tries settle it.
constexpr int name_tries = 4;

// The rules a file gets in place of its folder's, when `mode` asks for any.
const wchar_t* own_rules_for(std::filesystem::perms mode) {
    if (mode == owner_only_mode) return windows::secret_file_rules;
    if (mode == users_read_mode) return windows::shared_file_rules;
    return nullptr;
}

}  // namespace

// A file of secrets, for its owner only, gets rules of its own, the system
// and administrators alone, and one for every user to read rules of its own
// that let users read it; each has them from its creation on and keeps them
// through the rename. Any other takes the folder's rules. No other part of
// `mode` has a Windows meaning.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                       std::filesystem::perms mode) {
    std::optional<windows::SecurityDescriptor> own;
    if (const wchar_t* rules = own_rules_for(mode)) {
        auto descriptor = windows::descriptor_of(rules);
        if (!descriptor) return std::unexpected(descriptor.error());
        own.emplace(std::move(*descriptor));
    }
    std::filesystem::path temporary;
    std::expected<windows::FileHandle, std::error_code> file = std::unexpected(std::error_code{});
    for (int i = 0; i < name_tries; ++i) {
        temporary = unique_sibling(target);
        file = windows::create_fresh_file(temporary, own ? own->get() : nullptr);
        if (file || file.error() != std::errc::file_exists) break;
    }
    if (!file) return std::unexpected(file.error());
    auto done = windows::write_synced_and_close(*file, bytes);
    // MoveFileEx replaces the entry at the target, a link included, rather
    // than writing through it; write-through returns once the rename is on disk.
    if (done && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        done = std::unexpected(windows::last_error());
    }
    if (!done) ::DeleteFileW(temporary.c_str());
    return done;
}

}  // namespace pal
