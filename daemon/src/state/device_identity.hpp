#pragma once
// This installation's device id: the id its heartbeats and relays carry and
// its own locks are told apart by when they come back in a lock document.
// The cloud joins a device's records by the id the desktop app signs in
// with, so the id the app first names is the installation's from then on,
// kept in `app_device_id` in the data folder; no later caller replaces it.
// Until the app names one, the service's own identity serves, made at the
// first start and kept in `device_id`.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vb {

std::filesystem::path device_identity_path();

// 32 lowercase hexadecimal characters.
bool valid_device_identity(std::string_view text);

// The identity kept in the data folder (a plain file, never read through a
// link), made there when none is kept yet (created exclusively). Anything else
// at its path (a link, a file holding no identity) is replaced whole by a new
// identity. When no file can be written, a new identity serves this run only.
std::string load_device_identity();

std::filesystem::path app_device_id_path();

// What may be kept as the app's device id: 1 to 256 visible ASCII characters.
bool valid_app_device_id(std::string_view text);

struct InstallationDeviceId {
    std::string id;
    bool named_by_app = false;
};

// The app's kept id when a plain file holds a valid one, else the service's
// own identity. Anything else at the app id's path (a link, no valid id) is
// removed, so that the app's next id is kept in its place. Blocking.
InstallationDeviceId load_installation_device_id();

// Keeps `app_id` (valid) as the installation's id, created exclusively: the
// id kept now, an earlier caller's when one was kept first. When it cannot
// be written, `app_id` serves this run only. Blocking.
std::string keep_app_device_id(std::string_view app_id);

// The installation's id as the service's tasks read it; thread-safe.
class InstallationDevice {
public:
    explicit InstallationDevice(InstallationDeviceId loaded) : current_(std::move(loaded)) {}

    std::string id() const;
    bool named_by_app() const;
    // Takes the app's kept id unless one is held already.
    void take_app_id(std::string id);
    // True the first time only: a caller named an id that is not kept.
    bool first_other_claim();

private:
    mutable std::mutex mutex_;
    InstallationDeviceId current_;
    bool other_claim_seen_ = false;
};

}  // namespace vb
