#include "../pipe_client.hpp"

#include <windows.h>

#include <optional>
#include <vector>

#include "../service_manager.hpp"
#include "ipc/service_name.hpp"
#include "token_information.hpp"

namespace pal {
namespace {

// The process the service manager runs the service in; 0 while the service
// is not registered or not running; none when the manager cannot tell.
std::optional<DWORD> service_process() {
    auto manager = scm::Manager::open(scm::Access::connect);
    if (!manager) return std::nullopt;
    auto service = manager->open_service(ipc::service_name, scm::service_query_status);
    if (!service) {
        if (service.error().cause.value() == scm::error_service_does_not_exist) return 0;
        return std::nullopt;
    }
    auto status = service->query_status();
    if (!status) return std::nullopt;
    return status->state == scm::State::stopped ? 0 : status->process_id;
}

using windows::token_information;
using Handle = windows::ScopedHandle;

bool is_local_system(HANDLE token) {
    const auto user = token_information(token, TokenUser);
    return !user.empty() && ::IsWellKnownSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid,
                                             WinLocalSystemSid);
}

bool is_elevated_administrator(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
        elevation.TokenIsElevated == 0) {
        return false;
    }
    const auto data = token_information(token, TokenGroups);
    if (data.empty()) return false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(data.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = groups->Groups[i];
        const bool enabled = (group.Attributes & SE_GROUP_ENABLED) != 0 &&
                             (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
        if (enabled && ::IsWellKnownSid(group.Sid, WinBuiltinAdministratorsSid)) return true;
    }
    return false;
}

// A console run of the service needs these rights to enforce anything.
bool runs_as_system_or_elevated_administrator(DWORD process_id) {
    const Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)};
    if (process.handle == nullptr) return false;
    Handle token;
    if (!::OpenProcessToken(process.handle, TOKEN_QUERY, &token.handle)) return false;
    return is_local_system(token.handle) || is_elevated_administrator(token.handle);
}

}  // namespace

std::expected<void, std::string> check_pipe_server(const PipeConnection& connection) {
    const std::unexpected<std::string> refused{std::string(not_the_service)};
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(connection.native_handle()), &server)) return refused;
    const auto service = service_process();
    if (!service) return refused;
    if (*service != 0) {
        if (server != *service) return refused;
        return {};
    }
    if (!runs_as_system_or_elevated_administrator(server)) return refused;
    return {};
}

}  // namespace pal
