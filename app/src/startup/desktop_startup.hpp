#pragma once
// The start-up steps both desktop hosts share once the application context
// exists: window `main` created hidden, then the tray, the service starter
// and the start-up update; and the test builds' headless mode, which runs
// the same steps with recording hosts on the platform's own event loop.

#include <functional>
#include <string>
#include <vector>

#include "startup/desktop_application.hpp"
#include "tray/tray_host.hpp"
#include "window/window_host.hpp"
#ifdef VELBROOK_TEST_HOOKS
#include "test_hosts/recording_hosts.hpp"
#include "test_hosts/test_control.hpp"
#endif

namespace desktop {

// One line to standard error, then exit code 101.
[[noreturn]] void fatal(const std::string& text);
// Nothing is saved at exit; threads still running end with the process.
[[noreturn]] void end_process();

// Runs before the start-up update: a test build may hold it until told.
using UpdateHold = std::function<void()>;

void create_main_window(shell::WindowHost& windows);

// `args` are the program's own arguments, handed on to an installer so that
// the updated app starts the same way.
void setup_application(shell::EventLoop& loop, DesktopApplication& app, shell::TrayHost& tray, UpdateHold hold,
                       std::vector<std::string> args);

#ifdef VELBROOK_TEST_HOOKS
// The program driven by a test with the recording window and tray hosts;
// `Loop` is the platform's event loop, run on this thread.
template <class Loop>
[[noreturn]] void run_headless(std::vector<std::string> args) {
    Loop loop;
    shell::TestControl control(loop);
    shell::RecordingWindowHost windows(control.sink());
    shell::RecordingTrayHost tray(control.sink(), [&loop] { loop.quit(); });
    DesktopApplication app(loop, windows);
    create_main_window(windows);
    setup_application(loop, app, tray, [&control] { control.wait_for_startup_update_release(); }, std::move(args));
    control.start({.app = &app, .windows = &windows, .recorded_windows = &windows, .recorded_tray = &tray});
    loop.run();
    end_process();
}
#endif

}  // namespace desktop
