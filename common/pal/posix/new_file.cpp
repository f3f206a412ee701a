#include "../new_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "../atomic_file.hpp"
#include "fresh_file.hpp"

namespace pal {

struct NewFileWriter::Open {
    posix::FileDescriptor file;
    std::filesystem::path temporary;
};

NewFileWriter::NewFileWriter(std::unique_ptr<Open> open) : open_(std::move(open)) {}
NewFileWriter::NewFileWriter(NewFileWriter&&) noexcept = default;
NewFileWriter& NewFileWriter::operator=(NewFileWriter&&) noexcept = default;
NewFileWriter::~NewFileWriter() = default;

std::expected<NewFileWriter, std::error_code> NewFileWriter::create(const std::filesystem::path& temporary) {
    auto file = posix::create_fresh_file(temporary, shared_read_mode);
    if (!file) return std::unexpected(file.error());
    return NewFileWriter(std::make_unique<Open>(Open{std::move(*file), temporary}));
}

std::expected<void, std::error_code> NewFileWriter::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(open_->file.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(posix::last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::error_code> NewFileWriter::publish(const std::filesystem::path& target) {
    if (::fsync(open_->file.get()) != 0) return std::unexpected(posix::last_error());
    if (auto renamed = rename_no_replace(open_->temporary, target); !renamed) return renamed;
    return open_->file.close();
}

std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(posix::last_error());
    }
    return {};
}

}  // namespace pal
