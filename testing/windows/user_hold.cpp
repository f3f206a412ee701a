// Test-only: what any program of the signed-in user may hold. "mutex NAME"
// holds the named mutex; "read PATH" holds the file open for reading, sharing
// reading alone, so that no one may write, rename or delete it meanwhile.
// Prints "held" once it holds; the end of standard input ends it.
//
// Usage: user_hold.exe mutex NAME | user_hold.exe read PATH
// Exit status 0, or 1 with the failure on standard error.

#include <windows.h>

#include <cstdio>
#include <string_view>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: user_hold.exe mutex NAME | user_hold.exe read PATH\n", stderr);
        return 1;
    }
    const std::wstring_view kind = argv[1];
    HANDLE held = nullptr;
    if (kind == L"mutex") {
        held = ::CreateMutexW(nullptr, TRUE, argv[2]);
    } else if (kind == L"read") {
        held = ::CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) held = nullptr;
    }
    if (held == nullptr) {
        std::fprintf(stderr, "cannot hold %ls: error %lu\n", argv[2], ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    ::CloseHandle(held);
    return 0;
}
