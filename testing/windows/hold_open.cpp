// Test-only: what a standard user may do before the service is installed.
// Makes the missing folders of PATH open to everyone, as a folder under the
// program-data folder is to the user who makes it, creates PATH and holds it
// open for writing. Prints "held" once it does; a line "write" on standard
// input then writes "tampered" through the handle it kept and prints
// "written"; the end of standard input ends it.
//
// Usage: hold_open.exe PATH
// Exit status 0, or 1 with the failure on standard error.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The rules are given again once an entry exists: Wine takes away from
// those given at creation what the Unix file-creation mask holds.
bool open_to_everyone(const std::wstring& path, PSECURITY_DESCRIPTOR everyone) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(everyone, &present, &rules, &defaulted);
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION, nullptr, nullptr, rules, nullptr);
    ::SetLastError(set);
    return set == ERROR_SUCCESS;
}

bool make_folders_open_to_everyone(const std::wstring& path, SECURITY_ATTRIBUTES& attributes) {
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        const std::wstring folder = path.substr(0, at);
        if (::CreateDirectoryW(folder.c_str(), &attributes)) {
            if (!open_to_everyone(folder, attributes.lpSecurityDescriptor)) return false;
        } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_open.exe PATH\n");
        return 2;
    }
    PSECURITY_DESCRIPTOR everyone = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &everyone,
                                                                nullptr)) {
        std::fprintf(stderr, "cannot build the access list: error %lu\n", ::GetLastError());
        return 1;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
    if (!make_folders_open_to_everyone(argv[1], attributes)) {
        std::fprintf(stderr, "cannot make the folders: error %lu\n", ::GetLastError());
        return 1;
    }
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create the file: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "write", 5) != 0) continue;
        constexpr char tampered[] = "tampered";
        DWORD written = 0;
        if (!::WriteFile(file, tampered, sizeof tampered - 1, &written, nullptr) || !::FlushFileBuffers(file)) {
            std::fprintf(stderr, "cannot write through the handle: error %lu\n", ::GetLastError());
            return 1;
        }
        std::printf("written\n");
        std::fflush(stdout);
    }
    ::CloseHandle(file);
    ::LocalFree(everyone);
    return 0;
}
