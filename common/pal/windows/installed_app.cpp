#include "../installed_app.hpp"

#include <windows.h>

#include <wchar.h>
#include <string>

#include "program_folder.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// The installer's entry, in the 64-bit view it writes to, which is this
// 64-bit program's own.
constexpr wchar_t uninstall_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velbrook";

// The entry's installation folder into `text` (none: only its size into `bytes`).
bool read_install_location(void* text, DWORD* bytes) {
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, uninstall_key, L"InstallLocation", RRF_RT_REG_SZ, nullptr, text, bytes) ==
           ERROR_SUCCESS;
}

// The folder as the installer recorded it.
std::optional<std::filesystem::path> installed_folder() {
    DWORD bytes = 0;
    if (!read_install_location(nullptr, &bytes)) return std::nullopt;
    std::wstring folder(bytes / sizeof(wchar_t), L'\0');
    if (!read_install_location(folder.data(), &bytes)) return std::nullopt;
    folder.resize(::wcsnlen(folder.c_str(), folder.size()));
    if (folder.empty()) return std::nullopt;
    return std::filesystem::path(folder);
}

}  // namespace

std::optional<std::filesystem::path> installed_app_executable() {
    const auto folder = installed_folder();
    if (!folder) return std::nullopt;
    return *folder / L"Velbrook.exe";
}

std::optional<InstalledFolderRefusal> installed_folder_refusal() {
    const auto folder = installed_folder();
    if (!folder) return std::nullopt;
    auto reason = windows::program_folder_refusal(*folder);
    if (!reason) return std::nullopt;
    return InstalledFolderRefusal{windows::narrow(folder->native()), std::move(*reason)};
}

}  // namespace pal
