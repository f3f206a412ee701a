// sc.exe stand-in: the command-line front end of the platform layer's service
// manager, with the commands the service and the desktop app use (query,
// start, stop, control, sdshow, sdset) and the two that read a registration
// back (qc, qdescription, qfailure). On Linux it drives the file-backed stand-in; built
// for Windows it is the test's sc.exe for what Wine's own lacks. Exit code: 0,
// or the Windows error.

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

const char* start_type_name(std::uint32_t type) {
    switch (type) {
        case 2: return "AUTO_START";
        case 3: return "DEMAND_START";
        case 4: return "DISABLED";
        default: return "";
    }
}

void print_config(std::string_view name, const Registration& reg) {
    std::printf("[SC] QueryServiceConfig SUCCESS\n\nSERVICE_NAME: %.*s\n", static_cast<int>(name.size()), name.data());
    std::printf("        TYPE               : %x\n", reg.service_type);
    std::printf("        START_TYPE         : %u   %s\n", reg.start_type, start_type_name(reg.start_type));
    std::printf("        ERROR_CONTROL      : %u\n", reg.error_control);
    std::printf("        BINARY_PATH_NAME   : %s\n", reg.binary_path.c_str());
    std::printf("        DISPLAY_NAME       : %s\n", reg.display_name.c_str());
}

// The rights each command needs, no more.
std::uint32_t access_for(std::string_view command) {
    if (command == "query") return service_query_status;
    if (command == "start") return service_start | service_query_status;
    if (command == "stop" || command == "control") {
        return service_stop | service_interrogate | service_user_defined_control | service_query_status;
    }
    if (command == "sdshow") return service_read_control;
    if (command == "sdset") return service_write_dac | service_read_control;
    return service_query_config;
}

int usage() {
    std::printf("DESCRIPTION:\n        SC is a command line program used for communicating with the service manager.\n"
                "USAGE:\n        sc query|start|stop|sdshow|qc|qdescription|qfailure <name>\n        sc control <name> <code>\n"
                "        sc sdset <name> <descriptor>\n");
    return 1;
}

int run(std::string_view command, std::string_view name, std::string_view extra) {
    const bool changes = command == "sdset";
    auto manager = Manager::open(changes ? Access::change : Access::connect);
    if (!manager) return report_failure("OpenSCManager", manager.error());
    auto service = manager->open_service(name, access_for(command));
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
        auto descriptor = service->security_descriptor();
        if (!descriptor) return report_failure("QueryServiceObjectSecurity", descriptor.error());
        std::printf("\n%s\n", descriptor->c_str());
        return 0;
    }
    if (command == "qc" || command == "qdescription") {
        auto config = service->config();
        if (!config) return report_failure("QueryServiceConfig", config.error());
        if (command == "qc") {
            print_config(name, *config);
        } else {
            std::printf("[SC] QueryServiceConfig2 SUCCESS\n\nSERVICE_NAME: %.*s\nDESCRIPTION:  %s\n",
                        static_cast<int>(name.size()), name.data(), config->description.c_str());
        }
        return 0;
    }
    if (command == "qfailure") {
        auto failure = service->failure_actions();
        if (!failure) return report_failure("QueryServiceConfig2", failure.error());
        std::printf("[SC] QueryServiceConfig2 SUCCESS\n\nSERVICE_NAME: %.*s\n        RESET_PERIOD (in seconds)    : %u\n",
                    static_cast<int>(name.size()), name.data(), failure->reset_period);
        for (const auto& action : failure->actions) {
            std::printf("        FAILURE_ACTIONS              : %s -- Delay = %u milliseconds.\n",
                        action.type == 1 ? "RESTART" : "OTHER", action.delay_ms);
        }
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
