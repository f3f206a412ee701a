#pragma once
// What an access token says of itself, and a handle closed with its scope.

#include <windows.h>

#include <vector>

namespace pal::windows {

struct ScopedHandle {
    HANDLE handle = nullptr;
    ~ScopedHandle() {
        if (handle != nullptr) ::CloseHandle(handle);
    }
};

// The token's information of `kind`; empty when it cannot be read.
std::vector<BYTE> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind);

}  // namespace pal::windows
