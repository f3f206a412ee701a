#pragma once
// The start-up update: the task that decides when window `main` first shows.

#include "desktop_application.hpp"

namespace desktop {

// Runs on the async runtime once the tray and the service starter are up.
void run_startup_update(DesktopApplication& app);

}  // namespace desktop
