#include "../data_dir.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "access_rules.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// The ProgramData variable, as the desktop app finds the service's files by
// it; without it the known folder, which Windows keeps at C:\ProgramData.
std::filesystem::path program_data() {
    if (const wchar_t* variable = ::_wgetenv(L"ProgramData"); variable != nullptr && *variable != L'\0') return variable;
    PWSTR folder = nullptr;
    std::filesystem::path path = LR"(C:\ProgramData)";
    if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

using windows::descriptor_of;
using windows::folder_rules;
using windows::SecurityDescriptor;

// A descriptor's access rules in their written form, to compare two of them.
std::wstring rules_text(PSECURITY_DESCRIPTOR descriptor) {
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr)) {
        return {};
    }
    const SecurityDescriptor owned(text, &::LocalFree);
    return text;
}

// Whoever owns the folder may rewrite its rules at any time.
bool owned_by_system_or_administrators(PSID owner) {
    return owner != nullptr &&
           (::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
}

// Gives a folder someone else made to the administrators, where this
// process may (the service and an elevated administrator can); reports
// whether it did.
bool take_for_administrators(const std::filesystem::path& dir) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
    return ::SetNamedSecurityInfoW(const_cast<LPWSTR>(dir.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid,
                                   nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

std::filesystem::path data_dir() { return program_data() / "Velbrook"; }

bool data_dir_is(const std::filesystem::path& dir) { return dir.native() == data_dir().native(); }

void set_program_data(const std::filesystem::path& program_data) { ::_wputenv_s(L"ProgramData", program_data.c_str()); }

std::expected<DataDirState, std::error_code> prepare_data_dir() {
    const std::filesystem::path dir = data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    auto wanted = descriptor_of(folder_rules);
    if (!wanted) return std::unexpected(wanted.error());
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), wanted->get(), FALSE};
    if (::CreateDirectoryW(dir.c_str(), &attributes)) return DataDirState::created;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(windows::last_error());

    const DWORD kind = ::GetFileAttributesW(dir.c_str());
    if (kind == INVALID_FILE_ATTRIBUTES) return std::unexpected(windows::last_error());
    if ((kind & FILE_ATTRIBUTE_DIRECTORY) == 0 || (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    }
    PSECURITY_DESCRIPTOR current = nullptr;
    PSID owner = nullptr;
    const DWORD read = ::GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                               nullptr, nullptr, &current);
    if (read != ERROR_SUCCESS) return std::unexpected(windows::error_from(read));
    const SecurityDescriptor current_owned(current, &::LocalFree);
    const bool owner_taken = !owned_by_system_or_administrators(owner) && take_for_administrators(dir);
    if (rules_text(current) == rules_text(wanted->get())) return owner_taken ? DataDirState::repaired : DataDirState::ready;

    // Someone else's rules (a folder made before the service, or changed
    // since): ours replace them.
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(wanted->get(), &present, &rules, &defaulted);
    const DWORD written = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(dir.c_str()), SE_FILE_OBJECT,
                                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                  nullptr, nullptr, rules, nullptr);
    if (written != ERROR_SUCCESS) return std::unexpected(windows::error_from(written));
    return DataDirState::repaired;
}

}  // namespace pal
