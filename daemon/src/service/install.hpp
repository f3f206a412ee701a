#pragma once
// Installing the service (a staged copy of this program, registered with the
// service manager and started) and removing it again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/service_name.hpp"
#include "pal/service_manager.hpp"

namespace vb {

using ipc::service_name;

// <data dir>/bin/velbrook-daemon.exe: the program the registration names.
std::filesystem::path stage_daemon_binary();

// The data folder a staged program belongs to: the folder above the `bin`
// folder it lies in. None for a program that is not staged so (a relative
// path, or one outside a `bin` folder).
std::optional<std::filesystem::path> staged_data_dir(const std::filesystem::path& program);

// The program the registered service runs, as its registration names it;
// none when no service is registered.
std::optional<std::filesystem::path> installed_program();

// The data folder of the registered service, the folder above the `bin`
// folder its program is staged in; it names the lock state that guards the
// removal, whatever the caller's environment says. None when no service is
// registered or its program is not staged so.
std::optional<std::filesystem::path> installed_data_dir();

// One argument in Windows command-line quoting: bare unless it holds a blank,
// tab, line feed, vertical tab or double quote.
std::string quote_windows_argument(std::string_view arg);

// Inserts the interactive users' query-and-start entry into a descriptor
// before its audit part; none when it is already there.
std::optional<std::string> descriptor_with_interactive_start(std::string_view descriptor);

pal::scm::Result<void> install_service();
pal::scm::Result<void> uninstall_service();

}  // namespace vb
