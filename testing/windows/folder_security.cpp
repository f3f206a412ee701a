// Test-only: prints a folder's owner and access list as the system reads
// them back, in their text form, and on a second line the account this
// program runs as.
//
// Usage: folder_security.exe PATH
// Exit status 0 with the two lines on standard output, else 1 with the failure.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

namespace {

bool print_running_account() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool read = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    LPSTR text = nullptr;
    if (!read || !::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return false;
    std::printf("%s\n", text);
    ::LocalFree(text);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: folder_security.exe PATH\n");
        return 2;
    }
    constexpr SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read =
        ::GetNamedSecurityInfoW(argv[1], SE_FILE_OBJECT, wanted, nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot read the folder's security: error %lu\n", read);
        return 1;
    }
    LPSTR text = nullptr;
    const bool written =
        ::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, wanted, &text, nullptr);
    ::LocalFree(descriptor);
    if (!written) {
        std::fprintf(stderr, "cannot write the folder's security as text: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("%s\n", text);
    ::LocalFree(text);
    if (!print_running_account()) {
        std::fprintf(stderr, "cannot read the running account: error %lu\n", ::GetLastError());
        return 1;
    }
    return 0;
}
