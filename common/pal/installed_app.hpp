#pragma once
// Where the desktop app is installed, in a folder only an administrator can
// change: so a process running that executable was started from the app an
// administrator put there, which no other local program can pose as by
// anything it sends.

#include <filesystem>
#include <optional>

namespace pal {

// The installed app's executable: on Windows `Velbrook.exe` in the folder the
// installer recorded as the installation's (`InstallLocation` of its entry
// under the machine's uninstall key, which only administrators may write); on
// Linux `Velbrook` beside this program. None when it cannot be read.
std::optional<std::filesystem::path> installed_app_executable();

}  // namespace pal
