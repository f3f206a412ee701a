#pragma once
// An operating-system handle as the platform layer hands it out: a file
// descriptor on Linux; a HANDLE or a SOCKET on Windows, both of which fit a
// pointer-sized integer and use all bits set as "none".

#include <cstdint>

namespace pal {

#ifdef _WIN32
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif

inline constexpr NativeHandle no_native_handle = -1;

}  // namespace pal
