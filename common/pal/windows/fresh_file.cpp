#include "fresh_file.hpp"

#include <algorithm>

#include "win_error.hpp"

namespace pal::windows {

FileHandle::~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
}

std::expected<void, std::error_code> FileHandle::close() {
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) return std::unexpected(last_error());
    return {};
}

std::expected<FileHandle, std::error_code> create_fresh_file(const std::filesystem::path& path,
                                                             PSECURITY_DESCRIPTOR descriptor) {
    // CREATE_NEW fails on any entry at the path, a link included, so it never
    // follows one. DELETE access lets the handle rename the file later.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, descriptor != nullptr ? &attributes : nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return file;
}

std::expected<void, std::error_code> write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        constexpr std::size_t most_per_call = 1u << 30;
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), most_per_call));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return std::unexpected(last_error());
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::error_code> write_all_synced(HANDLE file, std::string_view bytes) {
    if (auto written = write_all(file, bytes); !written) return written;
    if (!::FlushFileBuffers(file)) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> write_synced_and_close(FileHandle& file, std::string_view bytes) {
    if (auto written = write_all_synced(file.get(), bytes); !written) return written;
    return file.close();
}

}  // namespace pal::windows
