#pragma once
// Bringing window `main` to the front and the protection page window, over
// whichever window host runs. Both run on the event-loop thread.

#include <expected>
#include <string>

#include "window/window_host.hpp"

namespace shell {

// Shows, restores and focuses window `main`; each request's failure is
// ignored, and without the window nothing happens. The caller checks that the
// start-up update has ended.
void bring_main_window_to_front(WindowHost& windows);

// Opens window `protection-active` on `url` (shown, then focused), or points
// the open one at it (restored, shown, focused; its size and position stay).
// The host's text on failure; what was done before the failing step stays.
std::expected<void, std::string> open_protection_window(WindowHost& windows, const std::string& url);

}  // namespace shell
