// velbrook-daemon: the enforcement service's entry. Only the first argument is
// examined, and it must match an option exactly.

#include <chrono>
#include <cstdio>
#include <string_view>

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "ipc/pipe_name.hpp"
#include "main/lock_check.hpp"
#include "main/commands.hpp"
#include "rules_store/rules_db.hpp"
#include "pal/heap_arenas.hpp"
#include "pal/library_search.hpp"
#include "pal/pipe_server.hpp"
#include "service/console_run.hpp"
#include "service/service_runtime.hpp"

namespace {

int print_usage() {
    fmt::print(
        "velbrook-daemon — background enforcement service\n"
        "\n"
        "USAGE:\n"
        "  velbrook-daemon --console     Run in foreground (dev). IPC + enforcement.\n"
        "  velbrook-daemon --service     Run under the Windows SCM (installed service).\n"
        "  velbrook-daemon --install     Register the Windows Service (needs admin).\n"
        "  velbrook-daemon --uninstall   Remove the Windows Service (needs admin; refused while a lock is active).\n"
        "  velbrook-daemon --remove-enforcement  Same guarded removal (the Enforcement Removal entry).\n"
        "  velbrook-daemon --lock-status Print whether a lock is active (exit 2) or clear (exit 0).\n"
        "\n"
        "IPC pipe: {}\n",
        ipc::pipe_name);
    return 0;
}

int daemon_main(int argc, char** argv) {
    const std::string_view option = argc > 1 ? argv[1] : "";
    // A run serves many clients at once and keeps its own files open, and
    // its many threads share a few heap arenas.
    if (option == "--console" || option == "--service") {
        pal::raise_descriptor_limit();
        pal::limit_heap_arenas();
    }
    if (option == "--console") {
        vb::Runtime runtime;
        const int code = vb::run_console(runtime);
        runtime.shut_down(std::chrono::seconds(2));
        vb::write_logged_events(std::chrono::seconds(2));
        vb::close_rules_db();
        vb::end_process(code);
    }
    if (option == "--service") {
        vb::run_service_dispatcher();
        vb::write_logged_events(std::chrono::seconds(2));
        vb::close_rules_db();
        vb::end_process(0);
    }
    if (option == "--install") return vb::install_command();
    if (option == "--uninstall" || option == "--remove-enforcement") return vb::guarded_removal();
    if (option == "--lock-status") return vb::print_lock_status();
    return print_usage();
}

}  // namespace

int main(int argc, char** argv) {
    pal::restrict_library_search();
    // Every log line goes out whole as it is written: the Windows C runtime
    // buffers standard error when it is a pipe or a file, and a service that
    // is ended would lose the lines not yet flushed.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return daemon_main(argc, argv);
}
