#pragma once
// The downloaded installer: what kind it is, where it is saved and how it is
// started in the passive install mode. Installers stay on disk, never whole
// in memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pal/held_file.hpp"

namespace shell::update {

enum class InstallerKind { nsis, msi };

// The installer as checked, held until it has started, so that what starts
// is what was checked: nothing can be put in its place in between.
struct Installer {
    InstallerKind kind;
    std::filesystem::path path;
    pal::HeldFile held;
};

// The most an installer download, or the installer inside a ZIP archive, may
// hold.
inline constexpr std::uint64_t installer_limit = std::uint64_t{256} << 20;

// What the download must pass before its installer may start (its
// signature), read through the download's hold; the failure's text
// otherwise.
using DownloadCheck = std::function<std::expected<void, std::string>(const pal::HeldFile& download)>;

// The installer in the downloaded file `download`, which lies in a folder of
// its own, recognised by content: a ZIP archive (its first ".exe" or ".msi"
// entry, extracted beside it), an executable starting with "MZ", or an MSI
// package; "invalid updater binary format" for anything else. The installer
// is given its kind's name ("Velbrook-setup.exe" or "Velbrook-setup.msi") in
// that folder. The download is held before `check` reads it and stays held
// while an installer is taken out of it; an extracted installer is held in
// turn and must still be what was extracted ("the installer changed after it
// was checked" otherwise).
std::expected<Installer, std::string> checked_installer(const std::filesystem::path& download,
                                                        const DownloadCheck& check);

struct InstallerStart {
    std::string program;
    std::vector<std::string> args;
};

// The program and arguments that run `installer_path` passively and relaunch
// the application with `app_args`; `msiexec` is the system's package
// installer.
InstallerStart passive_install_start(InstallerKind kind, const std::filesystem::path& installer_path,
                                     const std::vector<std::string>& app_args, const std::string& msiexec);

// Starts the held installer; the failure's text otherwise.
std::expected<void, std::string> start_installer(const Installer& installer, const std::vector<std::string>& app_args);

}  // namespace shell::update
