#pragma once
// The downloaded installer: what kind it is, where it is saved and how it is
// started in the passive install mode.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::update {

enum class InstallerKind { nsis, msi };

struct Installer {
    InstallerKind kind;
    std::string bytes;
};

// The installer in a download recognised by its content: a ZIP archive (its
// first ".exe" or ".msi" entry), an executable starting with "MZ", or an MSI
// package; "invalid updater binary format" for anything else.
std::expected<Installer, std::string> installer_from_download(std::string download);

struct InstallerStart {
    std::string program;
    std::vector<std::string> args;
};

// The program and arguments that run `installer_path` passively and relaunch
// the application with `app_args`; `system_root` is the Windows folder that
// holds the package installer.
InstallerStart passive_install_start(InstallerKind kind, const std::filesystem::path& installer_path,
                                     const std::vector<std::string>& app_args, const std::string& system_root);

// Saves the installer into a new temporary folder and starts it; the
// failure's text otherwise.
std::expected<void, std::string> start_installer(const Installer& installer, const std::vector<std::string>& app_args);

}  // namespace shell::update
