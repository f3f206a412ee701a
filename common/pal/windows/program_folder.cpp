#include "program_folder.hpp"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "access_rules.hpp"
#include "entry_itself.hpp"
#include "folder_trust.hpp"
#include "win_error.hpp"

namespace pal::windows {
namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) { return narrow(path.native()); }

enum class Found { absent, kept, refused };

// The longest path a program folder may have: the installer and the service
// reach their files by full paths within Windows' MAX_PATH (260 characters
// with the closing NUL), and the longest name the installation keeps in the
// folder is "velbrook-daemon.exe.previous", after a backslash.
constexpr std::size_t longest_program_name = std::wstring_view(L"velbrook-daemon.exe.previous").size();
constexpr std::size_t longest_folder = MAX_PATH - 1 - 1 - longest_program_name;

// Reads the folder at `path` for its role; `refusal` says why when it is
// refused.
Found judge(const fs::path& path, FolderRole role, std::string& refusal) {
    const FileHandle entry = open_entry_itself(path, READ_CONTROL);
    if (entry.get() == INVALID_HANDLE_VALUE) {
        const DWORD failed = ::GetLastError();
        if (failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND) return Found::absent;
        refusal = shown(path) + " cannot be inspected: " + error_from(failed).message();
        return Found::refused;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(entry.get(), &information)) {
        refusal = shown(path) + " cannot be inspected: " + last_error().message();
        return Found::refused;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = shown(path) + " is a link";
        return Found::refused;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refusal = shown(path) + " is not a folder";
        return Found::refused;
    }
    PSID owner = nullptr;
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(entry.get(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                         &rules, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        refusal = shown(path) + " cannot be inspected: " + error_from(read).message();
        return Found::refused;
    }
    const SecurityDescriptor owned(descriptor, &::LocalFree);
    if (folder_keeps(role, owner, rules, running_account())) return Found::kept;
    refusal = shown(path) + " can be changed by accounts other than the administrators and the system";
    return Found::refused;
}

// Why the folder as written cannot be taken at its word: Windows reads a
// forward slash as a backslash and leaves a trailing blank or dot off a
// folder's name, so the folder written would not be the one the programs go
// into and the installation records. A quotation mark is no part of a name.
std::optional<std::string> form_refusal(std::wstring_view written) {
    const std::string text = narrow(written);
    if (written.empty()) return std::string("no folder was given");
    if (written.find(L'"') != std::wstring_view::npos) return text + " holds a quotation mark";
    if (written.find(L'/') != std::wstring_view::npos) {
        return text + " is written with forward slashes; Windows separates folders with backslashes";
    }
    if (written.size() > longest_folder) {
        return text + " is " + std::to_string(written.size()) + " characters long; a program folder's path may have " +
               std::to_string(longest_folder) + " at most";
    }
    const bool on_drive = written.size() >= 3 && written[1] == L':' && written[2] == L'\\';
    if (!on_drive && !written.starts_with(L"\\\\")) return text + " is not a full path";
    for (std::size_t start = 0; start < written.size();) {
        const std::size_t end = std::min(written.find(L'\\', start), written.size());
        const std::wstring_view name = written.substr(start, end - start);
        if (name != L"." && name != L".." && !name.empty() && (name.back() == L' ' || name.back() == L'.')) {
            return text + " has a folder name ending in a blank or a dot, which Windows leaves off";
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> program_folder_refusal(const fs::path& folder) {
    if (auto refused = form_refusal(folder.native())) return refused;
    wchar_t full[MAX_PATH * 4];
    const DWORD length = ::GetFullPathNameW(folder.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) return shown(folder) + " is not a folder's path";
    fs::path path(full);
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    const fs::path root = path.root_path();
    // Only a drive of this machine: a share or a mapped network drive is
    // someone else's to change.
    if (!path.has_root_name() || path.root_name().native().size() != 2 ||
        ::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) {
        return shown(path) + " is not on a fixed drive of this computer";
    }
    FolderRole role = FolderRole::program_folder;
    // Each step goes one folder up, so the walk ends at the drive's root.
    for (fs::path at = path;; at = at.parent_path()) {
        std::string refusal;
        switch (judge(at, role, refusal)) {
        case Found::refused:
            return refusal;
        case Found::kept:
            role = FolderRole::above;
            break;
        case Found::absent:
            break;
        }
        if (at == root || at == at.parent_path()) break;
    }
    return std::nullopt;
}

}  // namespace pal::windows
