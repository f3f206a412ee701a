#include "startup/desktop_startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app_config.hpp"
#include "pages/main_start_page.hpp"
#include "startup/service_starter.hpp"
#include "startup/startup_update_task.hpp"
#include "tray/tray.hpp"

namespace desktop {

void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stdout);  // not every stream: a thread may hold standard input in a read
    std::fflush(stderr);
    std::_Exit(101);
}

void end_process() {
    std::fflush(stdout);  // not every stream: a thread may hold standard input in a read
    std::fflush(stderr);
    std::_Exit(0);
}

void create_main_window(shell::WindowHost& windows) {
    if (auto created = windows.create(shell::main_window, std::string(shell::main_start_page())); !created) {
        fatal("Failed to setup app: " + created.error());
    }
}

void setup_application(shell::EventLoop& loop, DesktopApplication& app, shell::TrayHost& tray, UpdateHold hold,
                       std::vector<std::string> args) {
    shell::start_tray(loop, tray, [&app] { app.show_main_window(); });
    shell::spawn_service_starter();
    app.spawn([&app, hold = std::move(hold), args = std::move(args)] {
        if (hold) hold();
        if (run_startup_update(app, args) == shell::update::UpdateRun::installer_started) end_process();
    });
}

}  // namespace desktop
