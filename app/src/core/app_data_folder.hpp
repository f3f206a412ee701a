#pragma once
// The application data folder as the hosts hand it to their webview and
// tray: the folder of app_local_file's files.

#include <filesystem>
#include <optional>

namespace shell {

// None when LOCALAPPDATA is unusable.
std::optional<std::filesystem::path> app_data_folder();

}  // namespace shell
