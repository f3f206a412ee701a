#include "service_starter.hpp"

#include <thread>

#include "pal/process.hpp"

namespace shell {
namespace {

constexpr const char* service_name = "Velbrook";

}  // namespace

void ensure_service_running() {
    const std::string service_tool = pal::system_tool("sc");
    const auto query = pal::run_process_output(service_tool, {"query", service_name});
    if (query && query->standard_output.find("RUNNING") != std::string::npos) return;
    (void)pal::run_process(service_tool, {"start", service_name}, pal::ChildStreams::discard);
}

void spawn_service_starter() { std::thread(ensure_service_running).detach(); }

}  // namespace shell
