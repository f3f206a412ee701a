#pragma once
// The user's local application data folder (LOCALAPPDATA on Windows).
//
// On Linux: LOCALAPPDATA keeps its meaning where it is set; otherwise the
// program gives it the user's data home, $XDG_DATA_HOME (when absolute), else
// ~/.local/share.

namespace pal {

// Sets LOCALAPPDATA to the user's data home when it is unset and a home is
// known. Call before any other thread starts.
void default_local_app_data();

}  // namespace pal
