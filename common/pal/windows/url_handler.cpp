#include "../url_handler.hpp"

#include <windows.h>

#include "../process.hpp"
#include "command_line.hpp"
#include "win_error.hpp"

namespace pal {

std::expected<void, std::error_code> start_url_handler(std::string_view url) {
    // From the system folder itself: a program of that name earlier on the
    // search path must not receive the address.
    const std::wstring program = windows::widen(system_tool("rundll32"));
    if (program.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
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
