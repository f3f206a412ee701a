#include "fresh_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pal::posix {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> FileDescriptor::close() {
    if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(last_error());
    return {};
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<FileDescriptor, std::error_code> create_fresh_file(const std::filesystem::path& path,
                                                                 std::filesystem::perms mode) {
    const auto bits = static_cast<mode_t>(mode & std::filesystem::perms::mask);
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
    if (file.get() < 0) return std::unexpected(last_error());
    if (::fchmod(file.get(), bits) != 0) {
        const auto error = last_error();
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return file;
}

std::expected<void, std::error_code> write_all_synced(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> write_synced_and_close(FileDescriptor& file, std::string_view bytes) {
    if (auto written = write_all_synced(file.get(), bytes); !written) return written;
    return file.close();
}

}  // namespace pal::posix
