#include "service/service_runtime.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/core.h>

#include "layers/layer_repair.hpp"
#include "pal/data_dir.hpp"
#include "pal/log_file.hpp"
#include "pal/process.hpp"
#include "pal/service_manager.hpp"
#include "runtime/runtime.hpp"
#include "service/data_dir_claim.hpp"
#include "service/install.hpp"
#include "service/startup.hpp"
#include "service/stop_channel.hpp"
#include "tradovate/broker_feed.hpp"

namespace vb {
namespace {

namespace scm = pal::scm;

void report_error(const scm::ServiceError& e) { fmt::print(stderr, "[service] error: {}\n", e.text()); }

// The service works in the data folder that --install staged its program in,
// where the desktop app and --lock-status look for it. The environment its
// manager gives it may name another program-data folder (Wine's manager does,
// once the prefix has been set up).
void use_staged_data_dir() {
    const auto program = pal::current_executable();
    if (!program) return;
    const auto staged = staged_data_dir(*program);
    if (staged && staged->filename() == pal::data_dir().filename()) pal::set_program_data(staged->parent_path());
}

// A service has no console: its log lines go to a file in the data
// directory instead.
void log_to_data_directory() { pal::append_stderr_to(pal::data_dir() / "service.log"); }

// Before any task runs: lifts the layers an earlier run left behind and
// applies what the loaded state needs.
asio::awaitable<void> resume_enforcement(DaemonContext context) {
    auto held = co_await context.state->edit();
    StateSlot& slot = *held;
    auto cleaned = co_await run_blocking_on(state_pool(), [&slot] { return cleanup_stale_layers(slot); });
    if (!cleaned) fmt::print(stderr, "[service] resume enforcement failed: {}\n", cleaned.error());
}

void service_main() {
    use_staged_data_dir();
    // Before the log file, the first file written in the folder; nothing is
    // written in a folder that is refused.
    const auto claimed = claim_data_dir(pal::data_dir());
    if (claimed) log_to_data_directory();
    auto stops = std::make_shared<StopChannel>();
    if (auto registered = scm::register_control_handler(
            service_name, [stops](std::uint32_t control) { return answer_control(control, *stops); });
        !registered) {
        return report_error(registered.error());
    }
    if (!claimed) {
        fmt::print(stderr, "{}\n", claimed.error());
        // The manager records the stop with this code, which is what the
        // machine's administrator sees of it.
        const scm::Status refused{scm::State::stopped, 0, scm::error_access_denied};
        if (auto reported = scm::set_service_status(service_name, refused); !reported) report_error(reported.error());
        return;
    }
    const scm::Status running{scm::State::running, scm::accept_stop | scm::accept_shutdown, 0};
    if (auto reported = scm::set_service_status(service_name, running); !reported) return report_error(reported.error());

    auto runtime = std::make_unique<Runtime>();
    RunningTasks tasks;
    {
        DaemonContext context = load_daemon_context(runtime->executor());
        asio::co_spawn(runtime->executor(), resume_enforcement(context), asio::use_future).get();
        tasks = spawn_tasks(runtime->executor(), context, RunMode::service);
        asio::co_spawn(runtime->executor(), resume_broker_session(context), asio::use_future).get();
        start_upkeep();
    }

    stops->receive();
    if (tasks.pipe_server) tasks.pipe_server->abort();
    if (tasks.schedule) tasks.schedule->abort();
    runtime->shut_down(std::chrono::seconds(2));
    // The runtime is not torn down: work still on the blocking pool may use
    // a task's state, and the process ends right after the stopped report.
    (void)runtime.release();

    const scm::Status stopped{scm::State::stopped, 0, 0};
    if (auto reported = scm::set_service_status(service_name, stopped); !reported) report_error(reported.error());
}

}  // namespace

std::uint32_t answer_control(std::uint32_t control, StopChannel& stops) {
    switch (control) {
        case scm::control_stop:
        case scm::control_shutdown:
            stops.send();
            return 0;
        case scm::control_interrogate:
            return 0;
        default:
            return scm::error_call_not_implemented;
    }
}

void run_service_dispatcher() {
    if (auto dispatched = scm::start_service_dispatcher(service_name, service_main); !dispatched) {
        fmt::print(stderr, "[service] dispatcher failed: {}\n", dispatched.error().text());
    }
}

}  // namespace vb
