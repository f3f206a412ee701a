#include "../hosts_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "../atomic_file.hpp"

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
    const auto fail = [] { return std::unexpected(std::error_code{errno, std::generic_category()}); };
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return fail();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto error = fail();
            ::close(fd);
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const auto error = fail();
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return fail();
    return {};
}

}  // namespace

std::filesystem::path hosts_file_path() {
    const char* override_path = std::getenv("VELBROOK_HOSTS_FILE");
    if (override_path != nullptr && *override_path != '\0') return override_path;
    return "/etc/hosts";
}

std::expected<void, std::error_code> replace_hosts_file(std::string_view bytes) {
    const std::filesystem::path target = hosts_file_path();
    auto replaced = write_file_atomic(target, bytes);
    if (replaced || !rename_refused(replaced.error())) return replaced;
    std::error_code ignored;
    std::filesystem::remove(temporary_sibling(target), ignored);
    return write_in_place(target, bytes);
}

}  // namespace pal
