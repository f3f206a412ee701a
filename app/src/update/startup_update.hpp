#pragma once
// The update check that runs once at every start, before the main window
// shows: a newer release whose installer carries a valid signature is
// downloaded, verified and started; anything else lets the window show.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "update/startup_update_status.hpp"

namespace shell::update {

struct UpdaterSettings {
    std::string endpoint;    // the release manifest's address
    std::string public_key;  // Base64 of the minisign public key file; empty when the build has none
    std::chrono::seconds manifest_timeout{15};
    // A download is cut off when it moves slower than the stall rate for
    // this long: a trickle holds the window back no longer than a silence.
    std::chrono::seconds download_stall_limit{60};
    std::size_t download_stall_rate = 1024;  // bytes a second
    // The whole update, from the manifest request to the installer's start:
    // past it the update fails and the window shows.
    std::chrono::seconds overall_limit{600};
};

// This build's settings: the endpoint and public key are build settings;
// test builds may replace them, the stall limit and the overall limit
// through $VELBROOK_TEST_UPDATE_ENDPOINT (a loopback address only),
// $VELBROOK_TEST_UPDATER_PUBKEY, $VELBROOK_TEST_UPDATE_STALL_SECONDS (1 to
// 60) and $VELBROOK_TEST_UPDATE_DEADLINE_SECONDS (1 to 600).
UpdaterSettings updater_settings();

// This run's outcome, written by the update task only and read from other
// threads without a lock.
struct StartupUpdateFlags {
    std::atomic<bool> done{false};    // the main window may show; never reset
    std::atomic<bool> failed{false};  // this run's check failed
    // This run left an offered release uninstalled, as its installer would
    // refuse the installation's folder; `refusal` says so, written before
    // `refused` is set and never after.
    std::atomic<bool> refused{false};
    std::string refusal;
};

enum class UpdateRun {
    installer_started,  // the process ends now (exit code 0), leaving the window hidden
    window_may_show,    // the caller sets `done` and shows the main window
};

// Checks, downloads, verifies and starts an installer, within the overall
// limit, and only one that is newer than this build and whose signature's
// trusted comment names the offered version; records the outcome in the
// flags and in the record file (under LOCALAPPDATA; skipped silently when it
// is not set). A newer release whose installer would refuse the
// installation's folder is neither downloaded nor started. Blocks on the
// network: run it off the window's thread.
UpdateRun run_startup_update(StartupUpdateFlags& flags, const UpdaterSettings& settings,
                             const std::vector<std::string>& app_args);

// What the front end is told: failed when this run's check failed or the
// stored record tells of a failure; the folder's refusal of this run, else
// of the stored record.
StartupUpdateStatus startup_update_status(const StartupUpdateFlags& flags);

}  // namespace shell::update
