#include "../data_tree.hpp"

#include <windows.h>

#include <aclapi.h>

#include "access_rules.hpp"
#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

namespace fs = std::filesystem;
using windows::last_error;

// Lets an elevated administrator open and re-own what another user made and
// kept from it; a process without the right goes on without it.
void enable_privilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
        ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    ::CloseHandle(token);
}

void enable_owner_privileges_once() {
    static const bool enabled = [] {
        enable_privilege(L"SeTakeOwnershipPrivilege");
        enable_privilege(L"SeRestorePrivilege");
        return true;
    }();
    (void)enabled;
}

const wchar_t* rules_of(Protection protection) {
    switch (protection) {
    case Protection::folder:
        return windows::folder_rules;
    case Protection::shared_file:
        return windows::shared_file_rules;
    case Protection::secret_file:
        break;
    }
    return windows::secret_file_rules;
}

}  // namespace

std::expected<std::vector<TreeEntry>, std::error_code> list_tree(const fs::path& dir) {
    std::vector<TreeEntry> entries;
    std::vector<fs::path> folders{dir};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        WIN32_FIND_DATAW found{};
        const HANDLE search =
            ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const fs::path path = folder / name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                entries.push_back({path, TreeEntry::Kind::link});
            } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                entries.push_back({path, TreeEntry::Kind::folder});
                folders.push_back(path);
            } else {
                entries.push_back({path, TreeEntry::Kind::file});
            }
        } while (::FindNextFileW(search, &found));
        const DWORD ended = ::GetLastError();
        ::FindClose(search);
        if (ended != ERROR_NO_MORE_FILES) return std::unexpected(windows::error_from(ended));
    }
    return entries;
}

std::expected<void, std::error_code> protect_entry(const fs::path& path, Protection protection) {
    enable_owner_privileges_once();
    auto wanted = windows::descriptor_of(rules_of(protection));
    if (!wanted) return std::unexpected(wanted.error());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(wanted->get(), &present, &rules, &defaulted);
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        return std::unexpected(last_error());
    }
    // The entry itself, never what a link there points to; backup semantics
    // opens a folder too and, with the privileges above, what its maker kept
    // from everyone else.
    windows::FileHandle entry(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (entry.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(entry.get(), &information)) return std::unexpected(last_error());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const DWORD written = ::SetSecurityInfo(
        entry.get(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, administrators,
        nullptr, rules, nullptr);
    if (written != ERROR_SUCCESS) return std::unexpected(windows::error_from(written));
    return {};
}

}  // namespace pal
