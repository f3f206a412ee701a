// Starts an installer as the start-up update does, held from before its start
// until the start has returned, and the moment the hold is let go puts another
// file in its place, as a program of the user's might: renames it aside,
// then renames the other file onto its name. Prints "swapped", or "refused: "
// and the system's reason. With "swap" first it only swaps.
// Usage: start_held_installer.exe [swap] INSTALLER OTHER
// Exit code 0 once it has tried, 1 when the installer could not be held or
// started, 2 on a wrong command line.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pal/held_file.hpp"
#include "pal/windows/win_error.hpp"
#include "update/installer.hpp"

namespace {

namespace fs = std::filesystem;

void swap(const fs::path& installer, const fs::path& other) {
    const fs::path aside = fs::path(installer).concat(L".aside");
    if (!::MoveFileExW(installer.c_str(), aside.c_str(), 0) || !::MoveFileExW(other.c_str(), installer.c_str(), 0)) {
        std::printf("refused: %s\n", pal::windows::last_error().message().c_str());
        return;
    }
    std::printf("swapped\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool swap_only = argc == 4 && std::wstring(argv[1]) == L"swap";
    if (argc != 3 && !swap_only) return 2;
    const fs::path installer = argv[argc - 2], other = argv[argc - 1];
    if (!swap_only) {
        auto held = pal::HeldFile::hold(installer);
        if (!held) {
            std::printf("cannot hold %s\n", held.error().message().c_str());
            return 1;
        }
        const shell::update::Installer checked{shell::update::InstallerKind::nsis, installer, std::move(*held)};
        if (auto started = shell::update::start_installer(checked, {}); !started) {
            std::printf("cannot start: %s\n", started.error().c_str());
            return 1;
        }
    }
    swap(installer, other);
    return 0;
}
