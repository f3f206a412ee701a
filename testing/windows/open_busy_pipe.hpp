#pragma once
// For the test tools that open the service's pipe: while every instance is
// busy (the moment between a client's connection and the server's next
// instance), wait and try again, as the desktop app does, for longer than it
// does: the tests share a loaded machine.

#include <windows.h>

inline HANDLE open_busy_pipe(const wchar_t* pipe_name, DWORD access, DWORD flags) {
    constexpr ULONGLONG busy_limit_ms = 10'000;
    constexpr DWORD busy_retry_ms = 15;
    const ULONGLONG deadline = ::GetTickCount64() + busy_limit_ms;
    for (;;) {
        const HANDLE pipe = ::CreateFileW(pipe_name, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY || ::GetTickCount64() >= deadline) {
            return pipe;
        }
        ::Sleep(busy_retry_ms);
    }
}
