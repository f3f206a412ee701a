#include "../hosts_file.hpp"

#include <windows.h>

#include "../atomic_file.hpp"
#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// Errors with which the replace is refused while the file itself may still
// be writable (a security program holding the folder, a folder the service
// may not write in).
bool rename_refused(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy;
}

std::expected<void, std::error_code> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
    windows::FileHandle file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    return windows::write_synced_and_close(file, bytes);
}

}  // namespace

std::filesystem::path hosts_file_path() {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    const std::filesystem::path folder =
        (length > 0 && length < MAX_PATH) ? std::filesystem::path(system) : std::filesystem::path(LR"(C:\Windows\System32)");
    return folder / "drivers" / "etc" / "hosts";
}

std::expected<void, std::error_code> replace_hosts_file(std::string_view bytes) {
    const std::filesystem::path target = hosts_file_path();
    auto replaced = write_file_atomic(target, bytes);
    if (replaced || !rename_refused(replaced.error())) return replaced;
    return write_in_place(target, bytes);
}

}  // namespace pal
