#include "../installer_start.hpp"

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <cstdio>

#include "../random.hpp"
#include "command_line.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// Whether the process `id` shows a top-level window.
bool shows_a_window(DWORD id) {
    struct Search {
        DWORD id;
        bool found;
    } search{id, false};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == wanted.id && ::IsWindowVisible(window)) wanted.found = true;
            return !wanted.found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// An installer reads its own file again once it runs, by its name: it opens
// it first thing, sharing reading alone, and reads through that handle to its
// end; its window shows only after. So the caller's hold on the file must last
// until the started process shows a window, or has ended, lest another file
// be put in its place in between; the wait is bounded, as the installer
// starts the app again when it is done and must find this one gone.
void wait_until_it_shows_a_window(HANDLE process) {
    constexpr DWORD step_ms = 20;
    constexpr DWORD limit_ms = 30'000;
    const DWORD id = ::GetProcessId(process);
    for (DWORD waited = 0; waited < limit_ms; waited += step_ms) {
        if (::WaitForSingleObject(process, step_ms) != WAIT_TIMEOUT) return;
        if (id != 0 && shows_a_window(id)) return;
    }
}

// Opens `program` as the desktop does ("open", window shown), and waits only
// until it shows a window or ends.
std::expected<void, std::string> open_program(const std::wstring& program, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // A failure comes back as an error, never as a message box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return std::unexpected(windows::last_error().message());
    if (info.hProcess != nullptr) {
        wait_until_it_shows_a_window(info.hProcess);
        ::CloseHandle(info.hProcess);
    }
    return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> new_installer_folder() {
    // The user's own temporary folder, whose permissions the new folder
    // takes; a random name, created only if nothing is there yet.
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected("cannot create a folder for the installer: " + error.message());
    std::array<unsigned char, 8> random{};
    fill_random(random);
    std::string name = "velbrook-update-";
    for (const unsigned char byte : random) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        name += digits;
    }
    const std::filesystem::path folder = temporary / name;
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
        return std::unexpected("cannot create a folder for the installer: " + windows::last_error().message());
    }
    return folder;
}

std::expected<void, std::string> start_installer(const std::string& program, const std::vector<std::string>& args) {
#ifdef VELBROOK_TEST_HOOKS
    // Test builds may hand the installer's start to a recording stand-in.
    const wchar_t* launcher = ::_wgetenv(L"VELBROOK_TEST_INSTALLER_LAUNCHER");
    if (launcher != nullptr && *launcher != L'\0') {
        std::vector<std::string> launcher_args{program};
        launcher_args.insert(launcher_args.end(), args.begin(), args.end());
        return open_program(launcher, windows::joined_arguments(launcher_args));
    }
#endif
    return open_program(windows::widen(program), windows::joined_arguments(args));
}

}  // namespace pal
