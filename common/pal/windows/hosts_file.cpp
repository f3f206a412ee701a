#include "../hosts_file.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>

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

// The file that the hosts path names, through any links, so that a link
// keeps pointing at the rewritten file; the path itself when it cannot be
// opened (the replace then reports why).
std::filesystem::path resolved_hosts_file() {
    const std::filesystem::path path = hosts_file_path();
    windows::FileHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return path;
    std::wstring final_path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                         static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return path;
        if (length < final_path.size()) {
            final_path.resize(length);
            return final_path;
        }
        final_path.resize(length);
    }
    return path;
}

}  // namespace

std::filesystem::path hosts_file_path() {
#ifdef VELBROOK_TEST_HOOKS
    // Tests name a scratch file of their own, never the machine's.
    if (const wchar_t* scratch = ::_wgetenv(L"VELBROOK_HOSTS_FILE"); scratch != nullptr && *scratch != L'\0') {
        return scratch;
    }
#endif
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    const std::filesystem::path folder =
        (length > 0 && length < MAX_PATH) ? std::filesystem::path(system) : std::filesystem::path(LR"(C:\Windows\System32)");
    return folder / "drivers" / "etc" / "hosts";
}

std::expected<void, std::error_code> replace_hosts_file(std::string_view bytes) {
    const std::filesystem::path target = resolved_hosts_file();
    auto replaced = write_file_atomic(target, bytes);
    if (replaced || !rename_refused(replaced.error())) return replaced;
    return write_in_place(target, bytes);
}

}  // namespace pal
