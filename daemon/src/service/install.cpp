#include "service/install.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "pal/process.hpp"
#include "pal/read_file.hpp"
#include "rules_store/rules_store.hpp"
#include "service/data_tree_plan.hpp"
#include "state/readers_copy.hpp"
#include "text/unicode.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;
namespace scm = pal::scm;
using namespace std::chrono_literals;
using pal::scm::Access;
using pal::scm::Manager;
using pal::scm::Result;
using pal::scm::Service;
using pal::scm::ServiceError;
using pal::scm::State;

constexpr std::string_view display_name = "Velbrook Enforcement";
constexpr std::string_view description = "Enforces Velbrook trading rules (hosts-file + firewall blocks).";
constexpr std::string_view interactive_start_entry = "(A;;LCRP;;;IU)";
constexpr std::uint32_t auto_start = 2;
constexpr std::uint32_t error_normal = 1;
constexpr std::uint32_t restart_action = 1;

constexpr int stop_wait_queries = 25;
// A started service reports that it runs within moments; the bound is for a
// machine under load.
constexpr int start_wait_queries = 150;
// The manager's code for a service that did not answer its start.
constexpr int service_start_failed = 1053;
constexpr int copy_tries = 25;
constexpr int delete_tries = 10;
constexpr auto retry_pause = 200ms;
// The staged program runs: rwxr-xr-x on Linux (Windows takes the folder's rules).
constexpr fs::perms program_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;

void say(std::string_view line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
}

void warn(std::string_view line) { fmt::print(stderr, "{}\n", line); }

std::unexpected<ServiceError> file_error(const std::error_code& ec) { return std::unexpected(ServiceError{ec}); }

void wait_service_stopped(const Service& service) {
    for (int i = 0; i < stop_wait_queries; ++i) {
        auto status = service.query_status();
        if (!status || status->state == State::stopped) return;
        std::this_thread::sleep_for(retry_pause);
    }
}

// Stops the installed service so its program can be replaced; reports
// whether it was running (so a failed install can start it again).
bool stop_running_service() {
    auto manager = Manager::open(Access::connect);
    if (!manager) return false;
    auto service = manager->open_service(service_name, scm::service_query_status | scm::service_stop);
    if (!service) return false;
    auto status = service->query_status();
    if (!status || status->state == State::stopped) return false;
    (void)service->control(pal::scm::control_stop);
    wait_service_stopped(*service);
    return true;
}

// Writes `program` as a new file renamed onto `path`, so no handle anyone
// holds on the old file reaches the new one; the rename is retried while the
// program that ran from the old file still runs.
Result<void> write_program(const fs::path& path, const std::string& program) {
    std::error_code last;
    for (int i = 0; i < copy_tries; ++i) {
        auto written = pal::write_file_atomic(path, program, program_mode);
        if (written) return {};
        last = written.error();
        std::this_thread::sleep_for(retry_pause);
    }
    return file_error(last);
}

// The program is staged under its own name. Any program may hold the old
// one open for reading, and a rename onto it fails for as long as it does:
// the new program then goes to a fresh name beside it, which the
// registration names from then on, so no reader can keep an update out.
Result<fs::path> stage_program(const fs::path& from, const fs::path& bin) {
    auto program = pal::read_whole_file(from);
    if (!program) return file_error(program.error());
    const fs::path plain = bin / staged_program_name;
    if (write_program(plain, *program)) return plain;
    const fs::path fresh = bin / fresh_program_name();
    if (auto written = pal::write_file_atomic(fresh, *program, program_mode); !written) {
        return file_error(written.error());
    }
    say(fmt::format("[service] {} is held open by another program; the new program is staged as {}", plain.string(),
                    fresh.string()));
    return fresh;
}

// Removes `path`, retrying while a program that ran from it lets go of it.
void remove_with_retries(const fs::path& path) {
    std::error_code ec;
    for (int i = 0; i < delete_tries; ++i) {
        if (fs::remove(path, ec) || !fs::exists(path, ec)) return;
        std::this_thread::sleep_for(retry_pause);
    }
}

// Removes the programs staged in `bin` other than `kept`; the one the
// stopped service ran may be let go a moment late, and one another program
// still holds open stays until a later installation.
void remove_other_staged_programs(const fs::path& bin, const fs::path& kept) {
    std::error_code ec;
    std::vector<fs::path> others;
    for (const auto& entry : fs::directory_iterator(bin, ec)) {
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && is_staged_program_name(entry.path().filename()) &&
            entry.path() != kept) {
            others.push_back(entry.path());
        }
    }
    for (const fs::path& other : others) remove_with_retries(other);
}

// The program staged before, so that a failed update can put it back and the
// desktop app and the service still run one version; none on a first
// install.
std::expected<std::optional<std::string>, std::error_code> staged_before(const fs::path& staged) {
    auto program = pal::read_whole_file(staged);
    if (program) return std::move(*program);
    if (program.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(program.error());
}

// Waits while the service the manager has just started is still starting:
// the last status read, or none when it cannot be read.
std::optional<pal::scm::Status> status_once_started(const Service& service) {
    std::optional<pal::scm::Status> last;
    for (int i = 0; i < start_wait_queries; ++i) {
        auto status = service.query_status();
        if (!status) return std::nullopt;
        last = *status;
        if (status->state == State::running || status->state == State::stopped) return last;
        std::this_thread::sleep_for(retry_pause);
    }
    return last;
}

// Starts the service and succeeds only once it runs: an installation that
// ends with enforcement off must not pass for one that worked. A start
// refused because the service runs already leaves it running when nothing
// new was staged (the installation was run from the staged program itself);
// after staging, what runs is the earlier program, which did not stop.
Result<void> start_service_after_install(const Service& service, bool staged_here) {
    if (auto started = service.start(); !started) {
        auto status = service.query_status();
        if (!staged_here && status && status->state == State::running) {
            warn(fmt::format("[service] start after install failed (comes up on boot/app): {}", started.error().text()));
            return {};
        }
        warn(fmt::format("[service] the service did not start: {}", started.error().text()));
        return started;
    }
    const auto status = status_once_started(service);
    if (status && status->state == State::running) {
        say("[service] started.");
        return {};
    }
    const std::uint32_t code = status ? status->win32_exit_code : 0;
    warn(fmt::format("[service] the service stopped as it started (exit code {})", code));
    return std::unexpected(ServiceError{std::error_code(code != 0 ? static_cast<int>(code) : service_start_failed,
                                                        pal::scm::windows_category())});
}

// Starts the service again after a failed update, so enforcement does not
// stay off.
void start_earlier_program() {
    auto manager = Manager::open(Access::connect);
    if (!manager) return;
    auto service = manager->open_service(service_name, scm::service_start | scm::service_query_status);
    if (!service) return;
    (void)service->start();
    const auto status = status_once_started(*service);
    if (status && status->state == State::running) {
        say("[service] the earlier program runs again.");
    } else {
        warn("[service] the earlier program does not run either.");
    }
}

std::string binary_path_of(const fs::path& program) {
    return quote_windows_argument(program.string()) + " " + quote_windows_argument("--service");
}

// Puts the earlier program back after a failed update and starts it: written
// back over the new one, or, when the new one went to a fresh name, named by
// the registration again, untouched.
void put_back(const Manager& manager, const fs::path& earlier, const fs::path& staged, const std::string& before) {
    if (staged == earlier) {
        if (auto written = write_program(earlier, before); !written) {
            warn(fmt::format("[service] cannot put the earlier program back: {}", written.error().cause.message()));
        }
    } else {
        auto service = manager.open_service(service_name, scm::service_change_config);
        auto named = service ? service->change_config(std::string(display_name), binary_path_of(earlier), auto_start,
                                                      error_normal)
                             : Result<void>(std::unexpected(service.error()));
        if (!named) warn(fmt::format("[service] cannot name the earlier program again: {}", named.error().text()));
        std::error_code ec;
        fs::remove(staged, ec);
    }
    start_earlier_program();
}

// A first installation that fails leaves no service behind, nor a program
// that no uninstaller would remove.
void undo_first_install(const Service& created, const fs::path& staged, bool staged_here) {
    if (auto removed = created.remove(); !removed) {
        warn(fmt::format("[service] cannot remove the service again: {}", removed.error().text()));
        return;
    }
    if (staged_here) remove_with_retries(staged);
    say("[service] the installation was undone: no service was left registered.");
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::canonical(a, ea);
    const fs::path cb = fs::canonical(b, eb);
    if (!ea && !eb) return ca == cb;
    return a == b;
}

std::string exit_status_text(int code) {
    if (code < 0) return fmt::format("exit code: 0x{:x}", static_cast<unsigned>(code));
    return fmt::format("exit code: {}", code);
}

// The tool's output as trimmed lines; bytes that are not UTF-8 become U+FFFD.
std::vector<std::string> output_lines(std::string_view bytes) {
    const std::string decoded = text::lossy_utf8(bytes);
    std::vector<std::string> lines;
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        lines.emplace_back(text::trim_unicode(rest.substr(0, lf)));
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return lines;
}

// Lets interactive users query and start the service, so the desktop app can
// start it without administrator rights.
void grant_interactive_start() {
    const std::string sc = pal::system_tool("sc");
    auto shown = pal::run_process_output(sc, {"sdshow", std::string(service_name)});
    if (!shown) {
        warn(fmt::format("[service] sdshow failed: {}", shown.error().message()));
        return;
    }
    std::optional<std::string> descriptor;
    for (const auto& line : output_lines(shown->standard_output)) {
        if (line.starts_with("D:")) {
            descriptor = line;
            break;
        }
    }
    if (!descriptor) return;
    const auto updated = descriptor_with_interactive_start(*descriptor);
    if (!updated) return;
    auto set = pal::run_process_output(sc, {"sdset", std::string(service_name), *updated});
    if (!set) {
        warn(fmt::format("[service] sdset failed: {}", set.error().message()));
    } else if (set->exit_code != 0) {
        warn(fmt::format("[service] sdset exited {}", exit_status_text(set->exit_code)));
    } else {
        say("[service] granted interactive-user start rights");
    }
}

std::vector<pal::scm::FailureAction> restart_three_times() {
    return std::vector<pal::scm::FailureAction>(3, pal::scm::FailureAction{restart_action, 5000});
}

Result<void> describe_and_set_recovery(const Service& service) {
    if (auto d = service.set_description(std::string(description)); !d) return d;
    return service.set_failure_actions(86400, restart_three_times());
}

// Registers the service or updates its registration, and starts it. A first
// installation that fails after the service was created is undone.
Result<void> register_service(const Manager& manager, const fs::path& staged, bool staged_here) {
    const std::string binary_path = binary_path_of(staged);
    constexpr std::uint32_t update_access =
        scm::service_change_config | scm::service_query_status | scm::service_start | scm::service_stop;
    if (auto existing = manager.open_service(service_name, update_access)) {
        if (auto c = existing->change_config(std::string(display_name), binary_path, auto_start, error_normal); !c) return c;
        if (auto d = describe_and_set_recovery(*existing); !d) return d;
        grant_interactive_start();
        if (auto s = start_service_after_install(*existing, staged_here); !s) return s;
        say(fmt::format("[service] updated existing '{}' -> {}", service_name, staged.string()));
        return {};
    }
    pal::scm::Registration registration;
    registration.name = std::string(service_name);
    registration.display_name = std::string(display_name);
    registration.binary_path = binary_path;
    registration.start_type = auto_start;
    registration.error_control = error_normal;
    auto created = manager.create_service(registration);
    if (!created) return std::unexpected(created.error());
    auto completed = describe_and_set_recovery(*created);
    if (completed) {
        grant_interactive_start();
        completed = start_service_after_install(*created, staged_here);
    }
    if (!completed) {
        undo_first_install(*created, staged, staged_here);
        return completed;
    }
    say(fmt::format("[service] installed '{}'.", service_name));
    return {};
}

}  // namespace

fs::path stage_daemon_binary() { return pal::data_dir() / "bin" / staged_program_name; }

std::optional<fs::path> installed_program() {
    auto manager = Manager::open(Access::connect);
    if (!manager) return std::nullopt;
    auto service = manager->open_service(service_name, scm::service_query_config);
    if (!service) return std::nullopt;
    auto registration = service->config();
    if (!registration) return std::nullopt;
    const auto argv = pal::scm::split_command_line(registration->binary_path);
    if (argv.empty()) return std::nullopt;
    return fs::path(argv.front());
}

std::optional<fs::path> installed_data_dir() {
    const auto program = installed_program();
    if (!program) return std::nullopt;
    return staged_data_dir(*program);
}

std::optional<fs::path> staged_data_dir(const fs::path& program) {
    if (!program.is_absolute() || program.parent_path().filename() != "bin") return std::nullopt;
    return program.parent_path().parent_path();
}

std::string quote_windows_argument(std::string_view arg) {
    if (arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::optional<std::string> descriptor_with_interactive_start(std::string_view descriptor) {
    if (descriptor.find(interactive_start_entry) != std::string_view::npos) return std::nullopt;
    std::string updated(descriptor);
    const auto audit = updated.find("S:");
    updated.insert(audit == std::string::npos ? updated.size() : audit, interactive_start_entry);
    return updated;
}

Result<void> install_service() {
    auto manager = Manager::open(Access::change);
    if (!manager) return std::unexpected(manager.error());
    auto running = pal::current_executable();
    if (!running) return file_error(running.error());
    const fs::path staged = stage_daemon_binary();

    // The data folder and `bin` are the installation's own before anything
    // is copied: the loader looks for the service's libraries in its
    // program's folder before the service runs a line, so a folder someone
    // else made, and may still hold open, is moved aside, never adopted.
    auto prepared = prepare_install_tree(pal::data_dir());
    if (!prepared) {
        warn(fmt::format("[service] the data folder cannot be secured: {}", prepared.error()));
        return file_error(std::make_error_code(std::errc::permission_denied));
    }
    for (const std::string& line : *prepared) say(line);
    // Users read the lock records' copies from now on: an earlier build
    // made none, and the records are now the service's alone.
    refresh_readers_copies(pal::data_dir());

    // What the service runs now: the program the registration names when it
    // is one staged in this `bin`, else the plain name.
    const fs::path bin = staged.parent_path();
    const auto installed = installed_program();
    const fs::path earlier = installed && installed->parent_path() == bin && is_staged_program_name(installed->filename())
                                 ? *installed
                                 : staged;
    const bool staged_here = !same_file(*running, earlier);
    fs::path program = earlier;
    std::optional<std::string> before;
    if (staged_here) {
        auto kept = staged_before(earlier);
        if (!kept) return file_error(kept.error());
        before = std::move(*kept);
        const bool was_running = stop_running_service();
        // The service about to start reads its rules from the copy when
        // another process holds the database; a build before the copy left
        // none. Only a new program can be such an upgrade, and the earlier
        // service has let the database go by now.
        if (auto copied = copy_rules_for_upgrade(); !copied) {
            warn(fmt::format("[service] the rule set was not copied for the new service: {}", copied.error()));
        }
        // A failed write leaves the earlier program whole in its place.
        auto copied = stage_program(*running, bin);
        if (!copied) {
            if (was_running) start_earlier_program();
            return std::unexpected(copied.error());
        }
        program = *copied;
    }
    auto registered = register_service(*manager, program, staged_here);
    // An update that did not end with the new service running puts the
    // earlier program back and starts it; a first one was undone.
    if (!registered) {
        if (before) put_back(*manager, earlier, program, *before);
        return registered;
    }
    if (staged_here) remove_other_staged_programs(bin, program);
    return registered;
}

Result<void> uninstall_service() {
    auto manager = Manager::open(Access::change);
    if (!manager) return std::unexpected(manager.error());
    auto service =
        manager->open_service(service_name, scm::service_delete | scm::service_stop | scm::service_query_status);
    if (!service) return std::unexpected(service.error());
    const auto installed = installed_program();
    const bool staged = installed && staged_data_dir(*installed) && is_staged_program_name(installed->filename());
    const fs::path program = staged ? *installed : stage_daemon_binary();
    (void)service->control(pal::scm::control_stop);
    wait_service_stopped(*service);
    if (auto removed = service->remove(); !removed) return removed;

    remove_with_retries(program);
    remove_other_staged_programs(program.parent_path(), program);
    say(fmt::format("[service] uninstalled '{}'.", service_name));
    return {};
}

}  // namespace vb
