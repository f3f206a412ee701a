// Test-only: what a user's program may do to a file it can read. Opens PATH
// for reading, sharing reading alone, so that no one may write, rename or
// delete it while it is held; prints "held" once it holds it, and lets it go
// at the end of standard input.
//
// Usage: hold_for_reading.exe PATH
// Exit status 0, or 1 with the failure on standard error.

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_for_reading.exe PATH\n");
        return 2;
    }
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    ::CloseHandle(file);
    return 0;
}
