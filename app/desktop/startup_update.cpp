#include "startup_update.hpp"

namespace desktop {

void run_startup_update(DesktopApplication& app) {
    // No update check is made yet: the run ends as a check that found
    // nothing newer to install.
    app.startup_update_flags().done = true;
    app.show_main_window();
}

}  // namespace desktop
