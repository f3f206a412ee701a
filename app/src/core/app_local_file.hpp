#pragma once
// The shell's own files: the folder `com.velbrook.app` under LOCALAPPDATA.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// LOCALAPPDATA, then `com.velbrook.app`, then `name`; creates nothing. Fails
// with "environment variable not found" when LOCALAPPDATA is unset, and with
// "environment variable was not valid unicode: " and the quoted raw value when
// it is not UTF-8.
std::expected<std::filesystem::path, std::string> app_local_file(std::string_view name);

}  // namespace shell
