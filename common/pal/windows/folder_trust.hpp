#pragma once
// Whether a folder's owner and access rules leave it to the system, the
// administrators and the account running this process alone.

#include <windows.h>

namespace pal::windows {

// True when `owner` is LocalSystem, the administrators or `account`, and no
// entry of `rules` that applies to the folder itself lets anyone else write
// in it, delete it or what it holds, or change its rules or owner. A folder
// without rules (open to everyone) or with an entry of a kind this does not
// know is not trusted.
bool folder_is_trusted(PSID owner, PACL rules, PSID account);

}  // namespace pal::windows
