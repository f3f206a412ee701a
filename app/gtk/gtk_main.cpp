// Velbrook, the desktop application: starts hidden, serves the front end
// from the files embedded in the executable, keeps the tray icon current and
// shows window `main` once the start-up update has ended.

#include <pthread.h>

#include <cstring>
#include <optional>

#include <gtk/gtk.h>

#include "core/app_data_folder.hpp"
#include "glib_event_loop.hpp"
#include "gtk_tray_host.hpp"
#include "gtk_window_host.hpp"
#include "pal/local_app_data.hpp"
#include "session/local_storage_cleanup.hpp"
#include "startup/desktop_application.hpp"
#include "startup/desktop_startup.hpp"
#ifdef VELBROOK_TEST_HOOKS
#include "test_hosts/test_control.hpp"
#endif

namespace desktop {
namespace {

// The context is built on a thread of its own with a stack of 8 MiB.
shell::AppContext build_context_on_own_thread() {
    struct Job {
        std::optional<shell::AppContext> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{8} << 20);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            try {
                job->context = shell::build_app_context(shell::embedded_frontend());
            } catch (...) {
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    pthread_setname_np(thread, "gen-app-context");
    pthread_join(thread, nullptr);
    if (!job.context) fatal("the generated application context failed during creation");
    return std::move(*job.context);
}

[[noreturn]] void run_windowed(const shell::AppContext& context, bool controlled, std::vector<std::string> args) {
    if (!gtk_init_check(nullptr, nullptr)) fatal("Velbrook needs a graphical display");
    const auto folder = shell::app_data_folder();
    GlibEventLoop loop;
    GtkWindowHost windows(loop, context, folder);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               shell::window_icon_size, shell::window_icon_size,
                                               shell::window_icon_size * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    GtkTrayHost tray(loop, folder.value_or(std::filesystem::temp_directory_path()), context.window_icon);
    DesktopApplication app(loop, windows);
    windows.on_page_call([&](shell::PageCall call) { shell::handle_page_call(app, windows, std::move(call)); });
    UpdateHold hold;
#ifdef VELBROOK_TEST_HOOKS
    std::optional<shell::TestControl> control;
    if (controlled) {
        control.emplace(loop);
        windows.on_event(control->sink());
        hold = [&control] { control->wait_for_startup_update_release(); };
    }
#else
    (void)controlled;
#endif
    create_main_window(windows);
    setup_application(loop, app, tray, std::move(hold), std::move(args));
#ifdef VELBROOK_TEST_HOOKS
    if (control) control->start({.app = &app, .windows = &windows, .real_windows = &windows});
#endif
    loop.run();
    end_process();
}

[[noreturn]] void run_application(std::vector<std::string> args) {
    pal::default_local_app_data();
    shell::remove_legacy_local_storage();
    const shell::AppContext context = build_context_on_own_thread();
#ifdef VELBROOK_TEST_HOOKS
    switch (shell::test_host_from_environment()) {
        case shell::TestHost::headless: run_headless<GlibEventLoop>(std::move(args));
        case shell::TestHost::window: run_windowed(context, true, std::move(args));
        case shell::TestHost::none: break;
    }
#endif
    run_windowed(context, false, std::move(args));
}

}  // namespace
}  // namespace desktop

int main(int argc, char** argv) { desktop::run_application(std::vector<std::string>(argv + 1, argv + argc)); }
