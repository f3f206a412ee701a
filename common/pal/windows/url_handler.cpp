#include "../url_handler.hpp"

#include <windows.h>

#include <cstdlib>

#include "command_line.hpp"
#include "win_error.hpp"

namespace pal {

std::expected<void, std::error_code> start_url_handler(std::string_view url) {
    // From the system folder itself: a program of that name earlier on the
    // search path must not receive the address.
    const wchar_t* system_root = ::_wgetenv(L"SYSTEMROOT");
    const std::wstring program =
        std::wstring(system_root != nullptr && *system_root != L'\0' ? system_root : L"C:\\Windows") +
        L"\\System32\\rundll32.exe";
    std::wstring line = windows::quoted_argument(program) + L" " +
                        windows::joined_arguments({"url.dll,FileProtocolHandler", std::string(url)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return std::unexpected(windows::last_error());
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace pal
