#pragma once
// Files that this process creates itself: never an entry that someone else
// put in place first, never through a link.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace pal::windows {

// An open file handle, closed when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~FileHandle();
    HANDLE get() const { return handle_; }
    std::expected<void, std::error_code> close();

private:
    HANDLE handle_;
};

// Creates `path` for writing, failing when any entry (a link included) is
// there already. Not inherited by child processes. With `descriptor` the file
// has those access rules from the start; without, the folder's.
std::expected<FileHandle, std::error_code> create_fresh_file(const std::filesystem::path& path,
                                                             PSECURITY_DESCRIPTOR descriptor = nullptr);

// Writes all of `bytes`.
std::expected<void, std::error_code> write_all(HANDLE file, std::string_view bytes);

// Writes all of `bytes` and flushes them to disk.
std::expected<void, std::error_code> write_all_synced(HANDLE file, std::string_view bytes);

// `write_all_synced`, then closes the file; the first failure is returned.
std::expected<void, std::error_code> write_synced_and_close(FileHandle& file, std::string_view bytes);

}  // namespace pal::windows
