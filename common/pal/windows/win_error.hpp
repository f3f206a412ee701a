#pragma once
// Windows error codes as std::error_code, and UTF-8 to UTF-16 for the wide
// interfaces.

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

namespace pal::windows {

// The error of the last failed call; the codes the callers compare with the
// portable conditions (an entry already there, one missing, access refused)
// come as the generic category, so both platforms answer alike.
std::error_code error_from(DWORD code);
inline std::error_code last_error() { return error_from(::GetLastError()); }

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace pal::windows
