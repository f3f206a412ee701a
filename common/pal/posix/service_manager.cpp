#include "../service_manager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "../atomic_file.hpp"
#include "json/record.hpp"

namespace fs = std::filesystem;

// The stand-in's files are records of their own.
template <>
struct json::Record<pal::scm::FailureAction> {
    static constexpr std::string_view name = "FailureAction";
    static constexpr auto members = std::tuple{
        json::required("type", &pal::scm::FailureAction::type),
        json::required("delay_ms", &pal::scm::FailureAction::delay_ms),
    };
};

template <>
struct json::Record<pal::scm::Registration> {
    using R = pal::scm::Registration;
    static constexpr std::string_view name = "Registration";
    static constexpr auto members = std::tuple{
        json::required("name", &R::name),
        json::defaulted("display_name", &R::display_name),
        json::defaulted("description", &R::description),
        json::required("binary_path", &R::binary_path),
        json::defaulted("service_type", &R::service_type),
        json::defaulted("start_type", &R::start_type),
        json::defaulted("error_control", &R::error_control),
        json::defaulted("failure_reset_period", &R::failure_reset_period),
        json::defaulted("failure_actions", &R::failure_actions),
        json::defaulted("security_descriptor", &R::security_descriptor),
    };
};

namespace pal::scm {
namespace {

struct StatusFile {
    std::uint32_t state = 1;
    std::uint32_t controls_accepted = 0;
    std::uint32_t win32_exit_code = 0;
    std::int64_t pid = 0;
};

}  // namespace
}  // namespace pal::scm

template <>
struct json::Record<pal::scm::StatusFile> {
    using R = pal::scm::StatusFile;
    static constexpr std::string_view name = "StatusFile";
    static constexpr auto members = std::tuple{
        json::required("state", &R::state),
        json::required("controls_accepted", &R::controls_accepted),
        json::required("win32_exit_code", &R::win32_exit_code),
        json::required("pid", &R::pid),
    };
};

namespace pal::scm {
namespace {

using namespace std::chrono_literals;

constexpr auto start_timeout = 30s;
constexpr auto control_timeout = 30s;
// What a newly created service's descriptor grants: system and
// administrators full control, interactive and service users query rights.
constexpr std::string_view default_security_descriptor =
    "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    "(A;;CCLCSWLOCRRC;;;SU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)";

class WindowsCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int code) const override { return "Win32 error " + std::to_string(code); }
};

std::unexpected<ServiceError> fail(int code, const std::error_category& category) {
    return std::unexpected(ServiceError{std::error_code(code, category)});
}
std::unexpected<ServiceError> fail_win32(int code) { return fail(code, windows_category()); }
std::unexpected<ServiceError> fail_errno() { return fail(errno, std::generic_category()); }

fs::path manager_dir() {
    const char* dir = std::getenv("VELBROOK_SCM_DIR");
    return (dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::path("/var/lib/velbrook-scm");
}

// Service names become file names: letters, digits, '_', '-' and '.' only.
bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > 256 || name == "." || name == "..") return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

fs::path registration_path(std::string_view name) { return manager_dir() / (std::string(name) + ".json"); }
fs::path status_path(std::string_view name) { return manager_dir() / (std::string(name) + ".status"); }

// The control socket lives in the abstract namespace, named after the
// manager's folder and the service, so that no file can go stale.
sockaddr_un control_address(std::string_view name, socklen_t& length) {
    const std::string id = "velbrook-scm-" +
                           std::to_string(std::hash<std::string>{}(manager_dir().string() + "/" + std::string(name)));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, id.data(), id.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());
    return addr;
}

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Result<Registration> load_registration(std::string_view name) {
    if (!valid_name(name)) return fail_win32(error_service_does_not_exist);
    auto text = read_file(registration_path(name));
    if (!text) return fail_win32(error_service_does_not_exist);
    auto reg = json::from_text<Registration>(*text);
    if (!reg) return fail(EINVAL, std::generic_category());
    return *reg;
}

Result<void> save_registration(const Registration& reg) {
    auto written = write_file_atomic(registration_path(reg.name), json::to_text(reg, json::Layout::indented));
    if (!written) return std::unexpected(ServiceError{written.error()});
    return {};
}

bool process_alive(std::int64_t pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::optional<StatusFile> read_status_file(std::string_view name) {
    auto text = read_file(status_path(name));
    if (!text) return std::nullopt;
    auto file = json::from_text<StatusFile>(*text);
    if (!file) return std::nullopt;
    return *file;
}

// What the service last reported, or stopped when its process is gone.
Status read_status(std::string_view name) {
    const auto file = read_status_file(name);
    if (!file || !process_alive(file->pid)) return {};
    return Status{static_cast<State>(file->state), file->controls_accepted, file->win32_exit_code};
}

Result<void> write_status(std::string_view name, const Status& status) {
    const StatusFile file{static_cast<std::uint32_t>(status.state), status.controls_accepted, status.win32_exit_code,
                          ::getpid()};
    std::error_code ec;
    fs::create_directories(manager_dir(), ec);
    auto written = write_file_atomic(status_path(name), json::to_text(file, json::Layout::compact));
    if (!written) return std::unexpected(ServiceError{written.error()});
    return {};
}

template <class F>
Result<void> update_registration(std::string_view name, F&& change) {
    auto reg = load_registration(name);
    if (!reg) return std::unexpected(reg.error());
    change(*reg);
    return save_registration(*reg);
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Starts the command detached from the caller (own session, no inherited
// terminal, reparented to init); returns its pid.
Result<pid_t> spawn_detached(const std::vector<std::string>& argv, std::string_view service_name) {
    if (argv.empty()) return fail(ENOENT, std::generic_category());
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail_errno();
    const std::string service_env = std::string(service_name);
    const std::string dir_env = manager_dir().string();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return fail_errno();
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t service = ::fork();
        if (service == 0) {
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            ::setenv("VELBROOK_SCM_SERVICE", service_env.c_str(), 1);
            ::setenv("VELBROOK_SCM_DIR", dir_env.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            const std::int32_t err = errno;
            write_all(report[1], &err, sizeof err);
            ::_exit(127);
        }
        const std::int32_t pid = service;
        write_all(report[1], &pid, sizeof pid);
        ::_exit(service < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int ignored = 0;
    ::waitpid(child, &ignored, 0);
    std::int32_t pid = -1;
    std::int32_t exec_error = 0;
    const bool got_pid = read_all(report[0], &pid, sizeof pid);
    const bool exec_failed = read_all(report[0], &exec_error, sizeof exec_error);
    ::close(report[0]);
    if (!got_pid || pid <= 0) return fail(EAGAIN, std::generic_category());
    if (exec_failed) return fail(exec_error, std::generic_category());
    return static_cast<pid_t>(pid);
}

std::mutex handler_mutex;
ControlHandler control_handler;

void answer_one_control(int listener) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const timeval limit{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::uint32_t code = 0;
    if (read_all(client, &code, sizeof code)) {
        std::uint32_t answer = error_call_not_implemented;
        {
            std::lock_guard lock(handler_mutex);
            if (control_handler) answer = control_handler(code);
        }
        write_all(client, &answer, sizeof answer);
    }
    ::close(client);
}

}  // namespace

const std::error_category& windows_category() {
    static const WindowsCategory category;
    return category;
}

Result<Manager> Manager::open(Access access) {
    if (access == Access::change) {
        std::error_code ec;
        fs::create_directories(manager_dir(), ec);
        if (::access(manager_dir().c_str(), W_OK) != 0) return fail(EACCES, std::generic_category());
    }
    return Manager{};
}

Result<Service> Manager::open_service(std::string_view name, std::uint32_t /*access*/) const {
    auto reg = load_registration(name);
    if (!reg) return std::unexpected(reg.error());
    return Service(std::string(name));
}

Result<Service> Manager::create_service(const Registration& registration) const {
    if (!valid_name(registration.name)) return fail_win32(error_service_does_not_exist);
    if (fs::exists(registration_path(registration.name))) return fail_win32(error_service_exists);
    Registration reg = registration;
    if (reg.security_descriptor.empty()) reg.security_descriptor = default_security_descriptor;
    auto saved = save_registration(reg);
    if (!saved) return std::unexpected(saved.error());
    return Service(reg.name);
}

Result<Registration> Service::config() const { return load_registration(name_); }

Result<FailureActions> Service::failure_actions() const {
    auto reg = load_registration(name_);
    if (!reg) return std::unexpected(reg.error());
    return FailureActions{reg->failure_reset_period, reg->failure_actions};
}

Result<std::string> Service::security_descriptor() const {
    auto reg = load_registration(name_);
    if (!reg) return std::unexpected(reg.error());
    return reg->security_descriptor;
}

Result<Status> Service::query_status() const {
    auto reg = load_registration(name_);
    if (!reg) return std::unexpected(reg.error());
    return read_status(name_);
}

Result<Status> Service::control(std::uint32_t code) const {
    auto reg = load_registration(name_);
    if (!reg) return std::unexpected(reg.error());
    if (read_status(name_).state == State::stopped) return fail_win32(error_service_not_active);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail_errno();
    const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(control_timeout).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    socklen_t length = 0;
    const sockaddr_un addr = control_address(name_, length);
    std::uint32_t answer = 0;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 &&
                          write_all(fd, &code, sizeof code) && read_all(fd, &answer, sizeof answer);
    ::close(fd);
    if (!answered) return fail_win32(error_service_not_active);
    if (answer != 0) return fail_win32(static_cast<int>(answer));
    return read_status(name_);
}

Result<void> Service::start() const {
    auto reg = load_registration(name_);
    if (!reg) return std::unexpected(reg.error());
    if (read_status(name_).state != State::stopped) return fail_win32(error_service_already_running);
    auto pid = spawn_detached(split_command_line(reg->binary_path), name_);
    if (!pid) return std::unexpected(pid.error());
    // Like the real manager, wait until the process has connected its
    // dispatcher (it writes its first status), or give up.
    const auto deadline = std::chrono::steady_clock::now() + start_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto file = read_status_file(name_);
        if (file && file->pid == *pid && process_alive(*pid)) return {};
        if (!process_alive(*pid)) break;
        std::this_thread::sleep_for(20ms);
    }
    return fail_win32(1053);  // the service did not respond to the start request
}

Result<void> Service::change_config(const std::string& display_name, const std::string& binary_path,
                                    std::uint32_t start_type, std::uint32_t error_control) const {
    return update_registration(name_, [&](Registration& reg) {
        reg.display_name = display_name;
        reg.binary_path = binary_path;
        reg.start_type = start_type;
        reg.error_control = error_control;
    });
}

Result<void> Service::set_description(const std::string& description) const {
    return update_registration(name_, [&](Registration& reg) { reg.description = description; });
}

Result<void> Service::set_failure_actions(std::uint32_t reset_period, const std::vector<FailureAction>& actions) const {
    return update_registration(name_, [&](Registration& reg) {
        reg.failure_reset_period = reset_period;
        reg.failure_actions = actions;
    });
}

Result<void> Service::set_security_descriptor(const std::string& sddl) const {
    return update_registration(name_, [&](Registration& reg) { reg.security_descriptor = sddl; });
}

Result<void> Service::remove() const {
    auto reg = load_registration(name_);
    if (!reg) return std::unexpected(reg.error());
    std::error_code ec;
    if (!fs::remove(registration_path(name_), ec)) return fail(ec ? ec.value() : ENOENT, std::generic_category());
    return {};
}

Result<void> start_service_dispatcher(std::string_view name, ServiceMain service_main) {
    const char* started_as = std::getenv("VELBROOK_SCM_SERVICE");
    if (started_as == nullptr || name != started_as) return fail_win32(error_failed_service_controller_connect);

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return fail_errno();
    socklen_t length = 0;
    const sockaddr_un addr = control_address(name, length);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(listener, 8) != 0) {
        const auto error = fail_errno();
        ::close(listener);
        return error;
    }
    const int main_done = ::eventfd(0, EFD_CLOEXEC);
    auto pending = write_status(name, Status{State::start_pending, 0, 0});
    if (main_done < 0 || !pending) {
        ::close(listener);
        if (main_done >= 0) ::close(main_done);
        return pending ? fail_errno() : pending;
    }

    std::thread main_thread([&] {
        service_main();
        const std::uint64_t one = 1;
        write_all(main_done, &one, sizeof one);
    });

    // The control dispatcher: one control code per connection, answered by
    // the registered handler, until the service main returns. Controls sent
    // before that are still answered.
    while (true) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {main_done, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            answer_one_control(listener);
        } else if (fds[1].revents != 0) {
            break;
        }
    }
    main_thread.join();
    ::close(listener);
    ::close(main_done);
    return {};
}

Result<void> register_control_handler(std::string_view name, ControlHandler handler) {
    const char* started_as = std::getenv("VELBROOK_SCM_SERVICE");
    if (started_as == nullptr || name != started_as) return fail_win32(error_service_does_not_exist);
    std::lock_guard lock(handler_mutex);
    control_handler = std::move(handler);
    return {};
}

Result<void> set_service_status(std::string_view name, const Status& status) { return write_status(name, status); }

}  // namespace pal::scm
