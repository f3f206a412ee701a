#include "startup/service_starter.hpp"

#include <thread>

#include "ipc/service_name.hpp"
#include "pal/process.hpp"

namespace shell {

void ensure_service_running() {
    const std::string service_tool = pal::system_tool("sc");
    const auto query = pal::run_process_output(service_tool, {"query", std::string(ipc::service_name)});
    if (query && query->standard_output.find("RUNNING") != std::string::npos) return;
    (void)pal::run_process(service_tool, {"start", std::string(ipc::service_name)}, pal::ChildStreams::discard);
}

void spawn_service_starter() { std::thread(ensure_service_running).detach(); }

}  // namespace shell
