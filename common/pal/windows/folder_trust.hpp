#pragma once
// Whether a folder's owner and access rules leave it to the system, the
// administrators and the account running this process alone.

#include <windows.h>

namespace pal::windows {

// True when `owner` is LocalSystem, the administrators, the system's
// installer service or `account`, and no entry of `rules` that applies to the
// folder itself lets anyone else write in it, delete it or what it holds, or
// change its rules or owner. A folder without rules (open to everyone) or
// with an entry of a kind this does not know is not trusted.
bool folder_is_trusted(PSID owner, PACL rules, PSID account);

// The part a folder that exists plays for a program folder being chosen.
enum class FolderRole {
    // The program folder itself, or the nearest folder above it when it is yet
    // to be made: trusted, and handing down to what it will hold no right for
    // anyone else to change it (what the installer writes there takes those).
    program_folder,
    // A folder further up: no one else may rename, delete or replace what it
    // holds, or change its rules or owner. Adding a folder beside the program
    // folder, as users may at the top of a drive, is allowed.
    above,
};

bool folder_keeps(FolderRole role, PSID owner, PACL rules, PSID account);

}  // namespace pal::windows
