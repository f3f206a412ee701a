#include "update/startup_update.hpp"

#include <compare>
#include <cstdlib>
#include <expected>
#include <optional>

#include "app_local_file.hpp"
#include "app_version.hpp"
#include "http/client.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/update_record.hpp"

namespace shell::update {
namespace {

const std::string user_agent = "Velbrook-updater/" + std::string(app_version);

http::Request get(std::string url, std::string accept) {
    http::Request request;
    request.url = std::move(url);
    request.headers = {{"Accept", std::move(accept)}, {"User-Agent", user_agent}};
    return request;
}

// A newer release, or none when this one is current.
using CheckResult = std::expected<std::optional<Release>, std::string>;

CheckResult check_for_release(const UpdaterSettings& settings) {
    auto client = http::make_client({.timeout = settings.manifest_timeout});
    if (!client) return std::unexpected(client.error());
    const auto answer = (*client)->send(get(settings.endpoint, "application/json"));
    if (!answer) return std::unexpected(answer.error());
    if (answer->status == 204) return std::nullopt;
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
    }
    auto release = read_release_manifest(answer->body);
    if (!release) return std::unexpected(release.error());
    const auto running = parse_semver(app_version);
    if (compare_versions(release->version, *running) != std::strong_ordering::greater) return std::nullopt;
    return std::move(*release);
}

std::expected<std::string, std::string> download(const UpdaterSettings& settings, const std::string& url) {
    auto client = http::make_client({.stall_limit = settings.download_stall_limit});
    if (!client) return std::unexpected(client.error());
    auto answer = (*client)->send(get(url, "application/octet-stream"));
    if (!answer) return std::unexpected(answer.error());
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected("Download request failed with status: " + http::status_text(answer->status));
    }
    return std::move(answer->body);
}

// Steps through check, download, verification and installer start. A value
// of true means an installer was started.
std::expected<bool, std::string> update(const UpdaterSettings& settings, const std::vector<std::string>& app_args) {
    const auto release = check_for_release(settings);
    if (!release) return std::unexpected(release.error());
    if (!*release) return false;
    // A build without a key can still learn that it is current; it installs nothing.
    if (settings.public_key.empty()) return std::unexpected(std::string("no updater public key is configured"));
    auto bytes = download(settings, (*release)->installer.url);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto verified = verify_minisign(settings.public_key, (*release)->installer.signature, *bytes); !verified) {
        return std::unexpected(verified.error());
    }
    const auto installer = installer_from_download(std::move(*bytes));
    if (!installer) return std::unexpected(installer.error());
    if (auto started = start_installer(*installer, app_args); !started) return std::unexpected(started.error());
    return true;
}

void record_outcome(UpdateState state, std::optional<std::string_view> detail) {
    const auto path = app_local_file(update_record_name);
    if (!path) return;  // no LOCALAPPDATA: nowhere to keep it
    // A record that cannot be written changes nothing else: the flags and the
    // window behave as if it had been.
    (void)write_update_record(*path, state, app_version, detail);
}

}  // namespace

UpdaterSettings updater_settings() {
    UpdaterSettings settings{VELBROOK_UPDATE_ENDPOINT, VELBROOK_UPDATER_PUBKEY};
#ifdef VELBROOK_TEST_HOOKS
    if (const char* endpoint = std::getenv("VELBROOK_TEST_UPDATE_ENDPOINT");
        endpoint != nullptr && std::string_view(endpoint).starts_with("http://127.0.0.1:")) {
        settings.endpoint = endpoint;
    }
    if (const char* key = std::getenv("VELBROOK_TEST_UPDATER_PUBKEY"); key != nullptr) settings.public_key = key;
    if (const char* stall = std::getenv("VELBROOK_TEST_UPDATE_STALL_SECONDS"); stall != nullptr) {
        const long seconds = std::strtol(stall, nullptr, 10);
        if (seconds >= 1 && seconds <= 60) settings.download_stall_limit = std::chrono::seconds{seconds};
    }
#endif
    return settings;
}

UpdateRun run_startup_update(StartupUpdateFlags& flags, const UpdaterSettings& settings,
                             const std::vector<std::string>& app_args) {
    const auto outcome = update(settings, app_args);
    if (outcome && *outcome) return UpdateRun::installer_started;
    if (outcome) {
        flags.failed = false;
        record_outcome(UpdateState::current, std::nullopt);
    } else {
        flags.failed = true;
        record_outcome(UpdateState::failed, outcome.error());
    }
    return UpdateRun::window_may_show;
}

StartupUpdateStatus startup_update_status(const StartupUpdateFlags& flags) {
    const auto path = app_local_file(update_record_name);
    const bool stored_failure = path && record_tells_of_failure(*path);
    return {flags.failed || stored_failure, std::string(app_version)};
}

}  // namespace shell::update
