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

// Opens `program` as the desktop does ("open", window shown) and does not
// wait for it.
std::expected<void, std::string> open_program(const std::wstring& program, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // A failure comes back as an error, never as a message box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return std::unexpected(windows::last_error().message());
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
