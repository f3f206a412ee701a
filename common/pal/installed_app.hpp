#pragma once
// Where the desktop app is installed, in a folder only an administrator can
// change: so a process running that executable was started from the app an
// administrator put there, which no other local program can pose as by
// anything it sends.

#include <filesystem>
#include <optional>
#include <string>

namespace pal {

// The installed app's executable: on Windows `Velbrook.exe` in the folder the
// installer recorded as the installation's (`InstallLocation` of its entry
// under the machine's uninstall key, which only administrators may write); on
// Linux `Velbrook` beside this program. None when it cannot be read.
std::optional<std::filesystem::path> installed_app_executable();

// The recorded installation's folder and why the installer would refuse to
// install into it, as a sentence naming the folder at fault (an older
// installation may lie in a folder the installer's check now refuses, and
// then no update can go in). None when the installer would take it or no
// installation is recorded, and always on Linux, where no installer runs.
struct InstalledFolderRefusal {
    std::string folder;  // as recorded, in UTF-8
    std::string reason;
};
std::optional<InstalledFolderRefusal> installed_folder_refusal();

}  // namespace pal
