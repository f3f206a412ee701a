#include "../private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "../atomic_file.hpp"

namespace pal {

std::expected<void, std::error_code> write_private_file_atomic(const std::filesystem::path& target,
                                                               std::string_view bytes) {
    // The atomic write truncates an existing sibling and keeps its mode, so
    // the sibling is made private before any byte goes into it.
    const int fd = ::open(temporary_sibling(target).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    const int changed = ::fchmod(fd, 0600);
    const int error = errno;
    ::close(fd);
    if (changed != 0) return std::unexpected(std::error_code(error, std::generic_category()));
    return write_file_atomic(target, bytes);
}

}  // namespace pal
