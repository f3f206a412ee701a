#pragma once
// The update check that runs once at every start, before the main window
// shows: a newer release whose installer carries a valid signature is
// downloaded, verified and started; anything else lets the window show.

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "startup_update_status.hpp"

namespace shell::update {

struct UpdaterSettings {
    std::string endpoint;    // the release manifest's address
    std::string public_key;  // Base64 of the minisign public key file; empty when the build has none
    std::chrono::seconds manifest_timeout{15};
    // A download is cut off only when no byte arrives for this long.
    std::chrono::seconds download_stall_limit{60};
};

// This build's settings: the endpoint and public key are build settings;
// test builds may replace them, and the stall limit, through
// $VELBROOK_TEST_UPDATE_ENDPOINT (a loopback address only),
// $VELBROOK_TEST_UPDATER_PUBKEY and $VELBROOK_TEST_UPDATE_STALL_SECONDS.
UpdaterSettings updater_settings();

// This run's outcome, written by the update task only and read from other
// threads without a lock.
struct StartupUpdateFlags {
    std::atomic<bool> done{false};    // the main window may show; never reset
    std::atomic<bool> failed{false};  // this run's check failed
};

enum class UpdateRun {
    installer_started,  // the process ends now (exit code 0), leaving the window hidden
    window_may_show,    // the caller sets `done` and shows the main window
};

// Checks, downloads, verifies and starts an installer; records the outcome in
// `flags.failed` and in the record file (under LOCALAPPDATA; skipped silently
// when it is not set). Blocks on the network: run it off the window's thread.
UpdateRun run_startup_update(StartupUpdateFlags& flags, const UpdaterSettings& settings,
                             const std::vector<std::string>& app_args);

// What the front end is told: failed when this run's check failed or the
// stored record tells of a failure.
StartupUpdateStatus startup_update_status(const StartupUpdateFlags& flags);

}  // namespace shell::update
