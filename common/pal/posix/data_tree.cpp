#include "../data_tree.hpp"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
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

constexpr mode_t folder_mode = 0755;

// The running account's or the administrator's, and writable by its owner
// alone.
bool trusted(const struct stat& info) {
    return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FolderFound found_from(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return {FolderFound::Kind::link};
    if (!S_ISDIR(info.st_mode)) return {FolderFound::Kind::not_folder};
    return {FolderFound::Kind::folder, trusted(info)};
}

}  // namespace

std::expected<FolderFound, std::error_code> inspect_folder(const fs::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return FolderFound{};
        return std::unexpected(last_error());
    }
    return found_from(info);
}

std::expected<void, std::error_code> take_over_entry(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    const bool done = ::fchownat(fd, "", ::geteuid(), ::getegid(), AT_EMPTY_PATH) == 0;
    const std::error_code error = done ? std::error_code{} : last_error();
    ::close(fd);
    if (error) return std::unexpected(error);
    return {};
}

std::expected<void, std::error_code> create_protected_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), folder_mode) != 0) return std::unexpected(last_error());
    // Whatever the umask took away; the folder is this process's own, as
    // just made, so no link can stand in its place yet.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    const bool done = ::fchmod(fd, folder_mode) == 0;
    const std::error_code error = done ? std::error_code{} : last_error();
    ::close(fd);
    if (error) return std::unexpected(error);
    return {};
}

std::expected<void, std::error_code> move_entry(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

std::expected<std::vector<TreeEntry>, std::error_code> list_tree(const fs::path& dir) {
    std::vector<TreeEntry> entries;
    std::error_code ec;
    // Links are not followed: the iterator does not descend into them.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat info{};
        if (::lstat(it->path().c_str(), &info) != 0) {
            if (errno == ENOENT) continue;  // gone since it was listed
            ec = last_error();
            break;
        }
        const FolderFound found = found_from(info);
        switch (found.kind) {
        case FolderFound::Kind::link:
            entries.push_back({it->path(), TreeEntry::Kind::link});
            break;
        case FolderFound::Kind::folder:
            entries.push_back({it->path(), TreeEntry::Kind::folder, found.trusted});
            if (!found.trusted) it.disable_recursion_pending();
            break;
        default:
            entries.push_back({it->path(), TreeEntry::Kind::file});
            break;
        }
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
