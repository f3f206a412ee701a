#include "../service_manager.hpp"

namespace pal::scm {
namespace {

// The service control manager's calls are not built for Windows yet: every
// one fails as a call the system does not implement.
std::unexpected<ServiceError> not_built() {
    return std::unexpected(ServiceError{{error_call_not_implemented, windows_category()}});
}

}  // namespace

const std::error_category& windows_category() { return std::system_category(); }

Result<Manager> Manager::open(Access) { return not_built(); }
Result<Service> Manager::open_service(std::string_view) const { return not_built(); }
Result<Service> Manager::create_service(const Registration&) const { return not_built(); }

Result<Registration> Service::config() const { return not_built(); }
Result<Status> Service::query_status() const { return not_built(); }
Result<Status> Service::control(std::uint32_t) const { return not_built(); }
Result<void> Service::start() const { return not_built(); }
Result<void> Service::change_config(const std::string&, const std::string&, std::uint32_t, std::uint32_t) const {
    return not_built();
}
Result<void> Service::set_description(const std::string&) const { return not_built(); }
Result<void> Service::set_failure_actions(std::uint32_t, const std::vector<FailureAction>&) const { return not_built(); }
Result<void> Service::set_security_descriptor(const std::string&) const { return not_built(); }
Result<void> Service::remove() const { return not_built(); }

Result<void> start_service_dispatcher(std::string_view, ServiceMain) { return not_built(); }
Result<void> register_control_handler(std::string_view, ControlHandler) { return not_built(); }
Result<void> set_service_status(std::string_view, const Status&) { return not_built(); }

}  // namespace pal::scm
