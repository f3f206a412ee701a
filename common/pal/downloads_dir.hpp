#pragma once
// The user's Downloads folder (the Windows known folder for downloads).
//
// On Linux: $VELBROOK_DOWNLOADS_DIR, else XDG_DOWNLOAD_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs), else
// ~/Downloads.

#include <filesystem>
#include <optional>

namespace pal {

// None when the user has no such folder (no home directory).
std::optional<std::filesystem::path> downloads_dir();

}  // namespace pal
