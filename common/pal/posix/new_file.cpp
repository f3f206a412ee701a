#include "../new_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace pal {
namespace {

std::unexpected<std::error_code> last_error() { return std::unexpected(std::error_code(errno, std::generic_category())); }

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::expected<void, std::error_code> write_new_file_no_replace(const std::filesystem::path& temporary,
                                                               std::string_view bytes,
                                                               const std::filesystem::path& target) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return last_error();
    const OpenFile file(fd);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return last_error();
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return last_error();
    return {};
}

}  // namespace pal
