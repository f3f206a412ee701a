// sc.exe stand-in: the command-line front end of the platform layer's service
// manager, with the commands the service and the desktop app use: query,
// start, stop, control, sdshow and sdset. Exit code: 0, or the Windows error.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pal/service_manager.hpp"

namespace {

using namespace pal::scm;

int error_code_of(const ServiceError& e) { return e.cause.value(); }

int report_failure(std::string_view call, const ServiceError& e) {
    std::printf("[SC] %.*s FAILED %d:\n\n", static_cast<int>(call.size()), call.data(), error_code_of(e));
    return error_code_of(e) != 0 ? error_code_of(e) : 1;
}

const char* state_name(State s) {
    switch (s) {
        case State::running: return "RUNNING";
        case State::start_pending: return "START_PENDING";
        case State::stop_pending: return "STOP_PENDING";
        case State::stopped: default: return "STOPPED";
    }
}

void print_status(std::string_view name, const Status& status) {
    std::printf("\nSERVICE_NAME: %.*s\n", static_cast<int>(name.size()), name.data());
    std::printf("        TYPE               : 10  WIN32_OWN_PROCESS\n");
    std::printf("        STATE              : %u  %s\n", static_cast<unsigned>(status.state), state_name(status.state));
    std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", status.win32_exit_code, status.win32_exit_code);
    std::printf("        SERVICE_EXIT_CODE  : 0  (0x0)\n");
    std::printf("        CHECKPOINT         : 0x0\n");
    std::printf("        WAIT_HINT          : 0x0\n");
}

int usage() {
    std::printf("DESCRIPTION:\n        SC is a command line program used for communicating with the service manager.\n"
                "USAGE:\n        sc query|start|stop|sdshow <name>\n        sc control <name> <code>\n"
                "        sc sdset <name> <descriptor>\n");
    return 1;
}

int run(std::string_view command, std::string_view name, std::string_view extra) {
    const bool changes = command == "sdset";
    auto manager = Manager::open(changes ? Access::change : Access::connect);
    if (!manager) return report_failure("OpenSCManager", manager.error());
    auto service = manager->open_service(name);
    if (!service) return report_failure("OpenService", service.error());

    if (command == "query") {
        auto status = service->query_status();
        if (!status) return report_failure("QueryServiceStatus", status.error());
        print_status(name, *status);
        return 0;
    }
    if (command == "start") {
        auto started = service->start();
        if (!started) return report_failure("StartService", started.error());
        print_status(name, service->query_status().value_or(Status{}));
        return 0;
    }
    if (command == "stop" || command == "control") {
        std::uint32_t code = control_stop;
        if (command == "control") {
            try {
                code = static_cast<std::uint32_t>(std::stoul(std::string(extra)));
            } catch (...) {
                return usage();
            }
        }
        auto status = service->control(code);
        if (!status) return report_failure("ControlService", status.error());
        print_status(name, *status);
        return 0;
    }
    if (command == "sdshow") {
        auto config = service->config();
        if (!config) return report_failure("QueryServiceObjectSecurity", config.error());
        std::printf("\n%s\n", config->security_descriptor.c_str());
        return 0;
    }
    if (command == "sdset") {
        auto set = service->set_security_descriptor(std::string(extra));
        if (!set) return report_failure("SetServiceObjectSecurity", set.error());
        std::printf("[SC] SetServiceObjectSecurity SUCCESS\n");
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    const bool needs_extra = command == "control" || command == "sdset";
    if (needs_extra && argc < 4) return usage();
    return run(command, argv[2], needs_extra ? argv[3] : "");
}
