#include "../data_tree.hpp"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pal {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

mode_t mode_of(Protection protection) {
    switch (protection) {
    case Protection::folder:
        return 0755;
    case Protection::shared_file:
        return 0644;
    case Protection::secret_file:
        break;
    }
    return 0600;
}

}  // namespace

std::expected<std::vector<TreeEntry>, std::error_code> list_tree(const fs::path& dir) {
    std::vector<TreeEntry> entries;
    std::error_code ec;
    // Links are not followed: the iterator does not descend into them.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        const TreeEntry::Kind kind = fs::is_symlink(status)     ? TreeEntry::Kind::link
                                     : fs::is_directory(status) ? TreeEntry::Kind::folder
                                                                : TreeEntry::Kind::file;
        entries.push_back({it->path(), kind});
    }
    if (ec) return std::unexpected(ec);
    return entries;
}

std::expected<void, std::error_code> protect_entry(const fs::path& path, Protection protection) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A socket (the pipe's stand-in) cannot be opened: it keeps the mode the
    // service gives it at each start, open to every local user as the pipe is.
    if (fd < 0 && errno == ENXIO) return {};
    if (fd < 0) return std::unexpected(last_error());
    struct stat info{};
    // A program (the staged service) stays one; nothing else becomes one.
    const bool done = ::fstat(fd, &info) == 0 && ::fchown(fd, ::geteuid(), ::getegid()) == 0 &&
                      ::fchmod(fd, mode_of(protection) | (protection == Protection::shared_file ? info.st_mode & 0111 : 0)) == 0;
    const std::error_code error = done ? std::error_code{} : last_error();
    ::close(fd);
    if (error) return std::unexpected(error);
    return {};
}

}  // namespace pal
