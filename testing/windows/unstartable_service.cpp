// Stands in for a release whose service does not start: it installs itself
// exactly as velbrook-daemon.exe --install does, and as the service it tells
// the manager at once that it has stopped, with an exit code of its own.

#include <cstdint>
#include <string_view>

#include "main/commands.hpp"
#include "pal/service_manager.hpp"

namespace {

constexpr std::string_view service = "Velbrook";
constexpr std::uint32_t exit_code = 31;  // ERROR_GEN_FAILURE

void stop_at_once() {
    (void)pal::scm::register_control_handler(service, [](std::uint32_t) { return std::uint32_t{0}; });
    (void)pal::scm::set_service_status(service, pal::scm::Status{pal::scm::State::stopped, 0, exit_code});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view option = argc > 1 ? argv[1] : "";
    if (option == "--install") return vb::install_command();
    if (option == "--service") (void)pal::scm::start_service_dispatcher(service, stop_at_once);
    return 0;
}
