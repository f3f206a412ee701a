#include "../hosts_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "../atomic_file.hpp"
#include "fresh_file.hpp"

namespace pal {
namespace {

// Errors with which a rename (or the sibling file before it) is refused while
// the file itself may still be writable.
bool rename_refused(const std::error_code& ec) {
    if (ec.category() != std::generic_category()) return false;
    switch (ec.value()) {
        case EBUSY:   // the file is a mount point (a container's bind-mounted hosts file)
        case EXDEV:
        case EACCES:  // the folder is not writable but the file is
        case EPERM:
            return true;
        default:
            return false;
    }
}

std::expected<void, std::error_code> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
    posix::FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(posix::last_error());
    return posix::write_synced_and_close(file, bytes);
}

// The file that the hosts path names, through any links, so that a link
// keeps pointing at the rewritten file.
std::filesystem::path resolved_hosts_file() {
    const std::filesystem::path path = hosts_file_path();
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    return ec ? path : resolved;
}

// The mode the file has now; a new hosts file is readable by everyone.
std::filesystem::perms current_mode(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return shared_read_mode;
    return static_cast<std::filesystem::perms>(info.st_mode & 07777);
}

}  // namespace

std::filesystem::path hosts_file_path() {
    const char* override_path = std::getenv("VELBROOK_HOSTS_FILE");
    if (override_path != nullptr && *override_path != '\0') return override_path;
    return "/etc/hosts";
}

std::expected<void, std::error_code> replace_hosts_file(std::string_view bytes) {
    const std::filesystem::path target = resolved_hosts_file();
    auto replaced = write_file_atomic(target, bytes, current_mode(target));
    if (replaced || !rename_refused(replaced.error())) return replaced;
    return write_in_place(target, bytes);
}

}  // namespace pal
