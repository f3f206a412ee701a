#include "../held_file.hpp"

#include <windows.h>

#include <array>

#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {

struct HeldFile::Open {
    windows::FileHandle folder;
    windows::FileHandle file;
};

HeldFile::HeldFile(std::unique_ptr<Open> open) : open_(std::move(open)) {}
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&&) noexcept = default;
HeldFile::~HeldFile() = default;

std::expected<HeldFile, std::error_code> HeldFile::hold(const std::filesystem::path& path) {
    // The folder first, sharing all but deleting: while it is held it can be
    // neither renamed nor deleted, so the path names the file held below
    // until the hold ends, and a folder put in its place cannot come between.
    // Sharing binds only a handle with access to the contents, so the hold
    // may list the folder.
    const std::filesystem::path folder_path = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    windows::FileHandle folder(::CreateFileW(folder_path.c_str(), FILE_LIST_DIRECTORY,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (folder.get() == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    // Sharing reading alone: an open for writing, renaming or deleting fails
    // while this handle lasts, and this open fails while one of those lasts.
    windows::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) return std::unexpected(windows::last_error());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    return HeldFile(std::make_unique<Open>(Open{std::move(folder), std::move(file)}));
}

std::expected<void, std::error_code> HeldFile::read(const std::function<bool(std::string_view)>& take) const {
    const LARGE_INTEGER start{};
    if (!::SetFilePointerEx(open_->file.get(), start, nullptr, FILE_BEGIN)) return std::unexpected(windows::last_error());
    std::array<char, 1 << 16> buffer;
    while (true) {
        DWORD got = 0;
        if (!::ReadFile(open_->file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return std::unexpected(windows::last_error());
        }
        if (got == 0 || !take(std::string_view(buffer.data(), got))) return {};
    }
}

}  // namespace pal
