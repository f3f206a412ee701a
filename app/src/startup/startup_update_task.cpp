#include "startup/startup_update_task.hpp"

namespace desktop {

shell::update::UpdateRun run_startup_update(DesktopApplication& app, const std::vector<std::string>& args) {
    auto& flags = app.startup_update_flags();
    const auto run = shell::update::run_startup_update(flags, shell::update::updater_settings(), args);
    if (run == shell::update::UpdateRun::installer_started) return run;
    flags.done = true;
    app.show_main_window();
    return run;
}

}  // namespace desktop
