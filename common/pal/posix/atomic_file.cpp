#include "../atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pal {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    tmp.replace_extension("tmp");
    return tmp;
}

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path tmp = temporary_sibling(target);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const auto ec = last_error();
        ::close(fd);
        return std::unexpected(ec);
    }
    if (::close(fd) != 0) return std::unexpected(last_error());
    if (std::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace pal
