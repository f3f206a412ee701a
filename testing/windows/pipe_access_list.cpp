// Test-only: prints the access list of a live named pipe as its text form, as
// the system reads it back from an instance the program connects to.
//
// Usage: pipe_access_list.exe \\.\pipe\NAME
// Exit status 0 with the text on standard output, else 1 with the failure.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

#include "open_busy_pipe.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_access_list.exe PIPE-NAME\n");
        return 2;
    }
    const HANDLE pipe = open_busy_pipe(argv[1], READ_CONTROL, 0);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the pipe: error %lu\n", ::GetLastError());
        return 1;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                         nullptr, &descriptor);
    ::CloseHandle(pipe);
    if (read != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot read the access list: error %lu\n", read);
        return 1;
    }
    LPSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr)) {
        std::fprintf(stderr, "cannot write the access list as text: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("%s\n", text);
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return 0;
}
