#pragma once
// Files that this process creates itself: never an entry that someone else
// put in place first, never through a symbolic link.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace pal::posix {

// An open descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor();
    int get() const { return fd_; }
    // Closes now and reports a failed close (a late write error).
    std::expected<void, std::error_code> close();

private:
    int fd_;
};

std::error_code last_error();

// Creates `path` for writing, failing when any entry (a link included) is
// there already; the file gets exactly `mode`, whatever the umask, before
// any byte is written. Close-on-exec.
std::expected<FileDescriptor, std::error_code> create_fresh_file(const std::filesystem::path& path,
                                                                 std::filesystem::perms mode);

// Writes all of `bytes` and flushes them to disk.
std::expected<void, std::error_code> write_all_synced(int fd, std::string_view bytes);

// `write_all_synced`, then closes the file; the first failure is returned.
std::expected<void, std::error_code> write_synced_and_close(FileDescriptor& file, std::string_view bytes);

}  // namespace pal::posix
