#pragma once
// The downloaded installer: what kind it is, where it is saved and how it is
// started in the passive install mode. Installers stay on disk, never whole
// in memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::update {

enum class InstallerKind { nsis, msi };

struct Installer {
    InstallerKind kind;
    std::filesystem::path path;
};

// The most an installer download, or the installer inside a ZIP archive, may
// hold.
inline constexpr std::uint64_t installer_limit = std::uint64_t{256} << 20;

// The installer in the downloaded file `download`, which lies in a folder of
// its own, recognised by content: a ZIP archive (its first ".exe" or ".msi"
// entry, extracted beside it), an executable starting with "MZ", or an MSI
// package; "invalid updater binary format" for anything else. The installer
// is given its kind's name ("Velbrook-setup.exe" or "Velbrook-setup.msi") in
// that folder.
std::expected<Installer, std::string> installer_from_download(const std::filesystem::path& download);

struct InstallerStart {
    std::string program;
    std::vector<std::string> args;
};

// The program and arguments that run `installer_path` passively and relaunch
// the application with `app_args`; `msiexec` is the system's package
// installer.
InstallerStart passive_install_start(InstallerKind kind, const std::filesystem::path& installer_path,
                                     const std::vector<std::string>& app_args, const std::string& msiexec);

// Starts the installer; the failure's text otherwise.
std::expected<void, std::string> start_installer(const Installer& installer, const std::vector<std::string>& app_args);

}  // namespace shell::update
