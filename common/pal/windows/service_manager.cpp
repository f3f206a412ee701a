#include "../service_manager.hpp"

#include <windows.h>

#include <sddl.h>

#include <mutex>
#include <string>
#include <vector>

#include "win_error.hpp"

namespace pal::scm {
namespace {

using windows::narrow;
using windows::widen;

// The service layer keeps the system's own code as the cause (the generic
// mapping of win_error would hide which service error it was).
std::unexpected<ServiceError> failure(DWORD code) {
    return std::unexpected(ServiceError{std::error_code(static_cast<int>(code), std::system_category())});
}
std::unexpected<ServiceError> last_failure() { return failure(::GetLastError()); }

Handle own(SC_HANDLE handle) { return Handle(handle, [](void* h) { ::CloseServiceHandle(static_cast<SC_HANDLE>(h)); }); }
SC_HANDLE raw(const Handle& handle) { return static_cast<SC_HANDLE>(handle.get()); }

Status status_of(const SERVICE_STATUS& status) {
    return Status{static_cast<State>(status.dwCurrentState), status.dwControlsAccepted, status.dwWin32ExitCode};
}

// A QueryServiceConfig-style call that is asked once for the size it needs.
template <class Query>
Result<std::vector<char>> query_sized(Query query) {
    DWORD needed = 0;
    if (!query(nullptr, 0, &needed) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return last_failure();
    std::vector<char> buffer(needed == 0 ? 1 : needed);
    if (!query(reinterpret_cast<BYTE*>(buffer.data()), static_cast<DWORD>(buffer.size()), &needed)) {
        return last_failure();
    }
    return buffer;
}

std::string text_or_empty(const wchar_t* text) { return text != nullptr ? narrow(text) : std::string(); }

Result<void> set_config2(SC_HANDLE service, DWORD level, void* info) {
    if (!::ChangeServiceConfig2W(service, level, info)) return last_failure();
    return {};
}

// --- The running service's side: one service per process ---

struct RunningService {
    std::mutex mutex;
    std::wstring name;
    ServiceMain main;
    ControlHandler handler;
    SERVICE_STATUS_HANDLE status_handle = nullptr;
};

// Lives as long as the process: the manager may call the handler until the
// process ends.
RunningService& running_service() {
    static RunningService* service = new RunningService;
    return *service;
}

void WINAPI service_entry(DWORD, LPWSTR*) {
    ServiceMain main;
    {
        std::lock_guard lock(running_service().mutex);
        main = running_service().main;
    }
    if (main) main();
}

DWORD WINAPI control_entry(DWORD control, DWORD, void*, void*) {
    ControlHandler handler;
    {
        std::lock_guard lock(running_service().mutex);
        handler = running_service().handler;
    }
    return handler ? handler(control) : ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

const std::error_category& windows_category() { return std::system_category(); }

Result<Manager> Manager::open(Access access) {
    const DWORD rights = access == Access::change ? SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE : SC_MANAGER_CONNECT;
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, rights);
    if (manager == nullptr) return last_failure();
    return Manager(own(manager));
}

Result<Service> Manager::open_service(std::string_view name, std::uint32_t access) const {
    const SC_HANDLE service = ::OpenServiceW(raw(handle_), widen(name).c_str(), access);
    if (service == nullptr) return last_failure();
    return Service(std::string(name), own(service));
}

Result<Service> Manager::create_service(const Registration& registration) const {
    const SC_HANDLE service = ::CreateServiceW(
        raw(handle_), widen(registration.name).c_str(), widen(registration.display_name).c_str(),
        service_change_config | service_start | service_query_status | service_delete, registration.service_type,
        registration.start_type, registration.error_control, widen(registration.binary_path).c_str(), nullptr, nullptr,
        nullptr, nullptr, nullptr);
    if (service == nullptr) return last_failure();
    return Service(registration.name, own(service));
}

Result<Registration> Service::config() const {
    auto config = query_sized([this](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::QueryServiceConfigW(raw(handle_), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer), size, needed) != 0;
    });
    if (!config) return std::unexpected(config.error());
    const auto* values = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config->data());
    Registration reg;
    reg.name = name_;
    reg.display_name = text_or_empty(values->lpDisplayName);
    reg.binary_path = text_or_empty(values->lpBinaryPathName);
    reg.service_type = values->dwServiceType;
    reg.start_type = values->dwStartType;
    reg.error_control = values->dwErrorControl;

    auto description = query_sized([this](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::QueryServiceConfig2W(raw(handle_), SERVICE_CONFIG_DESCRIPTION, buffer, size, needed) != 0;
    });
    if (!description) return std::unexpected(description.error());
    reg.description = text_or_empty(reinterpret_cast<const SERVICE_DESCRIPTIONW*>(description->data())->lpDescription);

    return reg;
}

Result<FailureActions> Service::failure_actions() const {
    auto queried = query_sized([this](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::QueryServiceConfig2W(raw(handle_), SERVICE_CONFIG_FAILURE_ACTIONS, buffer, size, needed) != 0;
    });
    if (!queried) return std::unexpected(queried.error());
    const auto* info = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(queried->data());
    FailureActions result{info->dwResetPeriod, {}};
    for (DWORD i = 0; i < info->cActions; ++i) {
        result.actions.push_back(
            FailureAction{static_cast<std::uint32_t>(info->lpsaActions[i].Type), info->lpsaActions[i].Delay});
    }
    return result;
}

Result<std::string> Service::security_descriptor() const {
    auto descriptor = query_sized([this](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::QueryServiceObjectSecurity(raw(handle_), DACL_SECURITY_INFORMATION, buffer, size, needed) != 0;
    });
    if (!descriptor) return std::unexpected(descriptor.error());
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor->data(), SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return last_failure();
    }
    std::string sddl = narrow(text);
    ::LocalFree(text);
    return sddl;
}

Result<Status> Service::query_status() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(raw(handle_), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                &needed)) {
        return last_failure();
    }
    return Status{static_cast<State>(status.dwCurrentState), status.dwControlsAccepted, status.dwWin32ExitCode,
                  status.dwProcessId};
}

Result<Status> Service::control(std::uint32_t code) const {
    SERVICE_STATUS status{};
    if (!::ControlService(raw(handle_), code, &status)) return last_failure();
    return status_of(status);
}

Result<void> Service::start() const {
    if (!::StartServiceW(raw(handle_), 0, nullptr)) return last_failure();
    return {};
}

Result<void> Service::change_config(const std::string& display_name, const std::string& binary_path,
                                    std::uint32_t start_type, std::uint32_t error_control) const {
    // No load-order group, tag, dependencies, account or password: an update
    // keeps the account the service runs as.
    if (!::ChangeServiceConfigW(raw(handle_), service_win32_own_process, start_type, error_control,
                                widen(binary_path).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                widen(display_name).c_str())) {
        return last_failure();
    }
    return {};
}

Result<void> Service::set_description(const std::string& description) const {
    std::wstring text = widen(description);
    SERVICE_DESCRIPTIONW info{text.data()};
    return set_config2(raw(handle_), SERVICE_CONFIG_DESCRIPTION, &info);
}

Result<void> Service::set_failure_actions(std::uint32_t reset_period, const std::vector<FailureAction>& actions) const {
    std::vector<SC_ACTION> list;
    for (const auto& action : actions) list.push_back(SC_ACTION{static_cast<SC_ACTION_TYPE>(action.type), action.delay_ms});
    // No reboot message and no command.
    SERVICE_FAILURE_ACTIONSW info{reset_period, nullptr, nullptr, static_cast<DWORD>(list.size()), list.data()};
    return set_config2(raw(handle_), SERVICE_CONFIG_FAILURE_ACTIONS, &info);
}

Result<void> Service::set_security_descriptor(const std::string& sddl) const {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return last_failure();
    }
    const BOOL set = ::SetServiceObjectSecurity(raw(handle_), DACL_SECURITY_INFORMATION, descriptor);
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (!set) return failure(error);
    return {};
}

Result<void> Service::remove() const {
    if (!::DeleteService(raw(handle_))) return last_failure();
    return {};
}

Result<void> start_service_dispatcher(std::string_view name, ServiceMain service_main) {
    RunningService& running = running_service();
    {
        std::lock_guard lock(running.mutex);
        running.name = widen(name);
        running.main = std::move(service_main);
    }
    SERVICE_TABLE_ENTRYW table[] = {{running.name.data(), &service_entry}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) return last_failure();
    return {};
}

Result<void> register_control_handler(std::string_view name, ControlHandler handler) {
    RunningService& running = running_service();
    {
        std::lock_guard lock(running.mutex);
        running.handler = std::move(handler);
    }
    const SERVICE_STATUS_HANDLE status = ::RegisterServiceCtrlHandlerExW(widen(name).c_str(), &control_entry, nullptr);
    if (status == nullptr) return last_failure();
    std::lock_guard lock(running.mutex);
    running.status_handle = status;
    return {};
}

Result<void> set_service_status(std::string_view, const Status& status) {
    SERVICE_STATUS_HANDLE handle = nullptr;
    {
        std::lock_guard lock(running_service().mutex);
        handle = running_service().status_handle;
    }
    SERVICE_STATUS report{service_win32_own_process, static_cast<DWORD>(status.state), status.controls_accepted,
                          status.win32_exit_code, 0, 0, 0};
    if (handle == nullptr) return failure(ERROR_INVALID_HANDLE);
    if (!::SetServiceStatus(handle, &report)) return last_failure();
    return {};
}

}  // namespace pal::scm
