#pragma once
// The start-up update: the task that decides when window `main` first shows.

#include <string>
#include <vector>

#include "startup/desktop_application.hpp"
#include "update/startup_update.hpp"

namespace desktop {

// Runs on the async runtime once the tray and the service starter are up.
// Shows window `main` unless an installer was started, in which case the
// caller ends the process; `args` are handed on to the installer.
shell::update::UpdateRun run_startup_update(DesktopApplication& app, const std::vector<std::string>& args);

}  // namespace desktop
