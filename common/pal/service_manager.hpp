#pragma once
// The service control manager: registration, start, control, status and
// removal of an installed service, and the running service's side of it
// (dispatcher, control handler, status reports).
//
// On Linux a small file-backed manager stands in: one registration file per
// service in the manager's folder ($VELBROOK_SCM_DIR, else
// /var/lib/velbrook-scm), a status file that the running service writes, and a
// control socket on which the running service's dispatcher receives control
// codes. Changing registrations needs write access to that folder (the
// stand-in's "administrator").

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pal::scm {

// Every failure of a service call: the display text is always
// "IO error in winapi call"; the operating system's error stays attached.
struct ServiceError {
    std::error_code cause;
    std::string text() const { return "IO error in winapi call"; }
};

template <class T>
using Result = std::expected<T, ServiceError>;

// Windows error codes the stand-in reports as causes.
inline constexpr int error_access_denied = 5;
inline constexpr int error_call_not_implemented = 120;
inline constexpr int error_service_already_running = 1056;
inline constexpr int error_service_does_not_exist = 1060;
inline constexpr int error_service_not_active = 1062;
inline constexpr int error_failed_service_controller_connect = 1063;
inline constexpr int error_service_exists = 1073;

const std::error_category& windows_category();

enum class State : std::uint32_t { stopped = 1, start_pending = 2, stop_pending = 3, running = 4 };

inline constexpr std::uint32_t accept_stop = 1;
inline constexpr std::uint32_t accept_shutdown = 4;
inline constexpr std::uint32_t control_stop = 1;
inline constexpr std::uint32_t control_interrogate = 4;
inline constexpr std::uint32_t control_shutdown = 5;
inline constexpr std::uint32_t service_win32_own_process = 0x10;

// What an opened service may be used for (the Windows access rights); ask
// for no more than the call needs, as a user without administrator rights
// may still read a service's configuration and status.
inline constexpr std::uint32_t service_query_config = 0x0001;
inline constexpr std::uint32_t service_change_config = 0x0002;
inline constexpr std::uint32_t service_query_status = 0x0004;
inline constexpr std::uint32_t service_start = 0x0010;
inline constexpr std::uint32_t service_stop = 0x0020;
inline constexpr std::uint32_t service_interrogate = 0x0080;
inline constexpr std::uint32_t service_user_defined_control = 0x0100;
inline constexpr std::uint32_t service_delete = 0x10000;
inline constexpr std::uint32_t service_read_control = 0x20000;
inline constexpr std::uint32_t service_write_dac = 0x40000;

struct Status {
    State state = State::stopped;
    std::uint32_t controls_accepted = 0;
    std::uint32_t win32_exit_code = 0;
    // The process the service runs in while it runs; the Linux stand-in
    // keeps none (0).
    std::uint32_t process_id = 0;
};

struct FailureAction {
    std::uint32_t type = 1;  // 1: restart the service
    std::uint32_t delay_ms = 0;
};

struct FailureActions {
    std::uint32_t reset_period = 0;  // seconds
    std::vector<FailureAction> actions;
};

struct Registration {
    std::string name;
    std::string display_name;
    std::string description;
    std::string binary_path;  // a Windows command line
    std::uint32_t service_type = service_win32_own_process;
    std::uint32_t start_type = 2;
    std::uint32_t error_control = 1;
    std::uint32_t failure_reset_period = 0;
    std::vector<FailureAction> failure_actions;
    std::string security_descriptor;
};

// The platform's handles (Windows: the manager's and the service's), closed
// when the last copy goes; the Linux stand-in keeps none.
using Handle = std::shared_ptr<void>;

class Service {
public:
    explicit Service(std::string name, Handle handle = {}) : name_(std::move(name)), handle_(std::move(handle)) {}

    const std::string& name() const { return name_; }
    // Names, type, start type, error control, binary path and description;
    // the failure actions and the descriptor have reads of their own, each
    // needing its own access (query config, read control).
    Result<Registration> config() const;
    Result<FailureActions> failure_actions() const;
    Result<std::string> security_descriptor() const;
    Result<Status> query_status() const;
    // Sends a control code; the service's handler answers. A non-zero answer
    // is a failure with that code as its cause.
    Result<Status> control(std::uint32_t code) const;
    Result<void> start() const;
    Result<void> change_config(const std::string& display_name, const std::string& binary_path,
                               std::uint32_t start_type, std::uint32_t error_control) const;
    Result<void> set_description(const std::string& description) const;
    Result<void> set_failure_actions(std::uint32_t reset_period, const std::vector<FailureAction>& actions) const;
    Result<void> set_security_descriptor(const std::string& sddl) const;
    Result<void> remove() const;

private:
    std::string name_;
    Handle handle_;
};

enum class Access { connect, change };

class Manager {
public:
    static Result<Manager> open(Access access);
    // `access`: the service_* rights above that the caller needs.
    Result<Service> open_service(std::string_view name, std::uint32_t access) const;
    // The new service is opened for changing its configuration, starting it,
    // reading its status and deleting it (a first installation that fails is
    // undone).
    Result<Service> create_service(const Registration& registration) const;

private:
    explicit Manager(Handle handle = {}) : handle_(std::move(handle)) {}
    Handle handle_;
};

// --- The running service's side ---

using ServiceMain = std::function<void()>;
using ControlHandler = std::function<std::uint32_t(std::uint32_t control)>;

// Runs `service_main` on a thread of its own and serves control codes on the
// calling thread until it returns. Fails at once unless the manager started
// this process as the service `name`.
Result<void> start_service_dispatcher(std::string_view name, ServiceMain service_main);

// Registers the handler that the dispatcher calls for each control code.
Result<void> register_control_handler(std::string_view name, ControlHandler handler);

Result<void> set_service_status(std::string_view name, const Status& status);

// The argv that a Windows command line stands for.
std::vector<std::string> split_command_line(std::string_view command_line);

}  // namespace pal::scm
