#pragma once
// An entry of the file system as it is at its place, never what a link there
// points to, and the account whose folders count as its own.

#include <windows.h>

#include <filesystem>

#include "fresh_file.hpp"

namespace pal::windows {

// Opens the entry itself, a folder too, for `access`; invalid when that
// fails (the reason in GetLastError).
FileHandle open_entry_itself(const std::filesystem::path& path, DWORD access);

// The account this process runs as; null when it cannot be read.
PSID running_account();

}  // namespace pal::windows
