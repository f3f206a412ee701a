#include "../data_tree.hpp"

#include <windows.h>

#include <aclapi.h>

#include <memory>

#include "access_rules.hpp"
#include "entry_itself.hpp"
#include "folder_trust.hpp"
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

// The entry itself, never what a link there points to; with the privileges
// above, also what its maker kept from everyone else.
windows::FileHandle open_entry(const fs::path& path, DWORD access) {
    enable_owner_privileges_once();
    return windows::open_entry_itself(path, access);
}

// What the open entry is, and whether a folder's owner and rules read
// through the same handle leave it to this installation.
std::expected<FolderFound, std::error_code> inspect_open(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(entry, &information)) return std::unexpected(last_error());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderFound{FolderFound::Kind::link};
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderFound{FolderFound::Kind::not_folder};
    PSID owner = nullptr;
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &rules, nullptr, &descriptor);
    // Rules that cannot be read are not trusted: the folder is moved aside.
    if (read != ERROR_SUCCESS) return FolderFound{FolderFound::Kind::folder, false};
    const windows::SecurityDescriptor owned(descriptor, &::LocalFree);
    return FolderFound{FolderFound::Kind::folder, windows::folder_is_trusted(owner, rules, windows::running_account())};
}

// The administrators' group, the owner the installation gives what it keeps.
struct Administrators {
    BYTE sid[SECURITY_MAX_SID_SIZE]{};
    bool made = false;
    Administrators() {
        DWORD size = sizeof sid;
        made = ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) != FALSE;
    }
};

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

std::expected<FolderFound, std::error_code> inspect_folder(const fs::path& path) {
    const windows::FileHandle entry = open_entry(path, READ_CONTROL);
    if (entry.get() == INVALID_HANDLE_VALUE) {
        const DWORD failed = ::GetLastError();
        if (failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND) return FolderFound{};
        return std::unexpected(windows::error_from(failed));
    }
    return inspect_open(entry.get());
}

std::expected<void, std::error_code> take_over_entry(const fs::path& path) {
    Administrators administrators;
    if (!administrators.made) return std::unexpected(last_error());
    // The right to take ownership opens it whatever its rules say; the
    // handle is the entry's own, a link's included.
    const windows::FileHandle entry = open_entry(path, WRITE_OWNER);
    if (entry.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    const DWORD written = ::SetSecurityInfo(entry.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                            administrators.sid, nullptr, nullptr, nullptr);
    if (written != ERROR_SUCCESS) return std::unexpected(windows::error_from(written));
    return {};
}

std::expected<void, std::error_code> create_protected_folder(const fs::path& path) {
    // The owner is the one the system gives what this process makes: the
    // administrators for an elevated administrator, the system for the
    // service.
    auto wanted = windows::descriptor_of(windows::folder_rules);
    if (!wanted) return std::unexpected(wanted.error());
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), wanted->get(), FALSE};
    if (!::CreateDirectoryW(path.c_str(), &attributes)) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> move_entry(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING nothing at `to` is replaced; a
    // reparse point is renamed itself.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::unexpected(last_error());
    return {};
}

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
                auto inspected = inspect_folder(path);
                if (!inspected && inspected.error() == std::errc::permission_denied) {
                    entries.push_back({path, TreeEntry::Kind::folder, false});
                    continue;
                }
                if (!inspected) return std::unexpected(inspected.error());
                if (inspected->kind == FolderFound::Kind::absent) continue;  // gone since it was listed
                if (inspected->kind != FolderFound::Kind::folder) {
                    // Swapped since it was listed: what it is now is listed.
                    entries.push_back({path, inspected->kind == FolderFound::Kind::link ? TreeEntry::Kind::link
                                                                                        : TreeEntry::Kind::file});
                    continue;
                }
                entries.push_back({path, TreeEntry::Kind::folder, inspected->trusted});
                if (inspected->trusted) folders.push_back(path);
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
    auto wanted = windows::descriptor_of(rules_of(protection));
    if (!wanted) return std::unexpected(wanted.error());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(wanted->get(), &present, &rules, &defaulted);
    Administrators administrators;
    if (!administrators.made) return std::unexpected(last_error());
    const windows::FileHandle entry = open_entry(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    if (entry.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(entry.get(), &information)) return std::unexpected(last_error());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const DWORD written = ::SetSecurityInfo(
        entry.get(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, administrators.sid,
        nullptr, rules, nullptr);
    if (written != ERROR_SUCCESS) return std::unexpected(windows::error_from(written));
    return {};
}

}  // namespace pal
