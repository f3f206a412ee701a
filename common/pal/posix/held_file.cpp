#include "../held_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace pal {

struct HeldFile::Open {
    int fd;
    ~Open() { ::close(fd); }
};

HeldFile::HeldFile(std::unique_ptr<Open> open) : open_(std::move(open)) {}
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&&) noexcept = default;
HeldFile::~HeldFile() = default;

std::expected<HeldFile, std::error_code> HeldFile::hold(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A link fails with ELOOP, too_many_symbolic_link_levels.
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // Made in place: a moved copy's end would close the descriptor.
    std::unique_ptr<Open> open(new Open{fd});
    struct stat info{};
    if (::fstat(fd, &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    return HeldFile(std::move(open));
}

std::expected<void, std::error_code> HeldFile::read(const std::function<bool(std::string_view)>& take) const {
    std::array<char, 1 << 16> buffer;
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(open_->fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        if (got == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return {};
        offset += got;
    }
}

}  // namespace pal
