#include "../atomic_file.hpp"

#include <cerrno>
#include <cstdio>

#include "../unique_sibling.hpp"
#include "fresh_file.hpp"

namespace pal {
namespace {

// A clash with a random name is next to impossible; a few tries settle it.
constexpr int name_tries = 4;

}  // namespace

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                       std::filesystem::perms mode) {
    std::filesystem::path temporary;
    std::expected<posix::FileDescriptor, std::error_code> file = std::unexpected(std::error_code{});
    for (int i = 0; i < name_tries; ++i) {
        temporary = unique_sibling(target);
        file = posix::create_fresh_file(temporary, mode);
        if (file || file.error() != std::errc::file_exists) break;
    }
    if (!file) return std::unexpected(file.error());
    auto done = posix::write_synced_and_close(*file, bytes);
    if (done && std::rename(temporary.c_str(), target.c_str()) != 0) done = std::unexpected(posix::last_error());
    if (!done) std::remove(temporary.c_str());
    return done;
}

}  // namespace pal
