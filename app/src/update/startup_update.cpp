#include "update/startup_update.hpp"

#include <algorithm>
#include <compare>
#include <cstdlib>
#include <expected>
#include <optional>

#include "app_version.hpp"
#include "core/app_local_file.hpp"
#include "http/client.hpp"
#include "pal/installed_app.hpp"
#include "pal/installer_start.hpp"
#include "pal/new_file.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/release_comment.hpp"
#include "update/update_record.hpp"

namespace fs = std::filesystem;

namespace shell::update {
namespace {

const std::string user_agent = "Velbrook-updater/" + std::string(app_version);

// The most a release manifest may carry.
constexpr std::size_t manifest_limit = std::size_t{64} << 10;

using Clock = std::chrono::steady_clock;

http::Request get(std::string url, std::string accept, std::size_t body_limit) {
    http::Request request;
    request.url = std::move(url);
    request.headers = {{"Accept", std::move(accept)}, {"User-Agent", user_agent}};
    request.body_limit = body_limit;
    return request;
}

// The time left until the deadline, at least a millisecond (zero would mean
// no limit to the client).
std::chrono::milliseconds left_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds{1});
}

// A newer release, or none when this one is current.
using CheckResult = std::expected<std::optional<Release>, std::string>;

CheckResult check_for_release(const UpdaterSettings& settings, Clock::time_point deadline) {
    auto client = http::make_client({.timeout = std::min<std::chrono::milliseconds>(settings.manifest_timeout, left_until(deadline))});
    if (!client) return std::unexpected(client.error());
    const auto answer = (*client)->send(get(settings.endpoint, "application/json", manifest_limit));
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

// Streams the installer into `folder`/download, within the installer limit,
// the stall rate and the deadline.
std::expected<fs::path, std::string> download(const UpdaterSettings& settings, const std::string& url,
                                              const fs::path& folder, Clock::time_point deadline) {
    auto writer = pal::NewFileWriter::create(folder / "download.partial");
    if (!writer) return std::unexpected("cannot save the download: " + writer.error().message());
    auto client = http::make_client({.timeout = left_until(deadline),
                                     .stall_limit = settings.download_stall_limit,
                                     .stall_rate = settings.download_stall_rate});
    if (!client) return std::unexpected(client.error());
    http::Request request = get(url, "application/octet-stream", installer_limit);
    request.body_sink = [&](std::string_view piece) -> std::optional<std::string> {
        if (auto written = writer->append(piece); !written) return "cannot save the download: " + written.error().message();
        return std::nullopt;
    };
    auto answer = (*client)->send(request);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected("Download request failed with status: " + http::status_text(answer->status));
    }
    const fs::path saved = folder / "download";
    if (auto published = writer->publish(saved); !published) {
        return std::unexpected("cannot save the download: " + published.error().message());
    }
    return saved;
}

// Download, verification and start of an offered release's installer, in
// a folder of its own.
std::expected<void, std::string> install(const UpdaterSettings& settings, const Release& release,
                                         const fs::path& folder, const std::vector<std::string>& app_args,
                                         Clock::time_point deadline) {
    const auto saved = download(settings, release.installer.url, folder, deadline);
    if (!saved) return std::unexpected(saved.error());
    const auto signed_by_us = [&](const pal::HeldFile& file) -> std::expected<void, std::string> {
        const auto comment = verify_minisign(settings.public_key, release.installer.signature, file);
        if (!comment) return std::unexpected(comment.error());
        // The manifest's version is not signed: an old installer with a good
        // signature offered under a new number must not start.
        return check_signed_version(*comment, release.version, release.version_text);
    };
    // Held from before its check until it has started, so the installer
    // that starts is the one checked.
    const auto installer = checked_installer(*saved, signed_by_us);
    if (!installer) return std::unexpected(installer.error());
    return start_installer(*installer, app_args);
}

// How a run that met no error ended.
enum class Ended {
    current,            // nothing newer is offered
    installer_started,  // the process ends now
    refused,            // the installer would refuse the installation's folder: `refusal` says so
};
struct Outcome {
    Ended ended;
    std::string refusal;
};

// Why the offered release cannot go in where the app is installed; none when
// it can. Asked before anything is downloaded: the installer would end
// refusing the folder, at every start.
std::optional<std::string> folder_refusal(const Release& release) {
    const auto refused = pal::installed_folder_refusal();
    if (!refused) return std::nullopt;
    return "Velbrook " + release.version_text + " cannot be installed in " + refused->folder + ": " + refused->reason;
}

// Steps through check, download, verification and installer start.
std::expected<Outcome, std::string> update(const UpdaterSettings& settings, const std::vector<std::string>& app_args,
                                           Clock::time_point deadline) {
    const auto release = check_for_release(settings, deadline);
    if (!release) return std::unexpected(release.error());
    if (!*release) return Outcome{Ended::current, {}};
    // A build without a key can still learn that it is current; it installs nothing.
    if (settings.public_key.empty()) return std::unexpected(std::string("no updater public key is configured"));
    if (auto refusal = folder_refusal(**release)) return Outcome{Ended::refused, std::move(*refusal)};
    const auto folder = pal::new_installer_folder();
    if (!folder) return std::unexpected(folder.error());
    const auto installed = install(settings, **release, *folder, app_args, deadline);
    if (!installed) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        return std::unexpected(installed.error());
    }
    return Outcome{Ended::installer_started, {}};
}

// A step that failed once the deadline had passed failed because of it,
// whatever the step itself reports.
std::expected<Outcome, std::string> update_within(const UpdaterSettings& settings,
                                                  const std::vector<std::string>& app_args) {
    const Clock::time_point deadline = Clock::now() + settings.overall_limit;
    auto outcome = update(settings, app_args, deadline);
    if (!outcome && Clock::now() >= deadline) {
        return std::unexpected("the start-up update did not finish within " + std::to_string(settings.overall_limit.count()) +
                               " seconds");
    }
    return outcome;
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
    if (const char* limit = std::getenv("VELBROOK_TEST_UPDATE_DEADLINE_SECONDS"); limit != nullptr) {
        const long seconds = std::strtol(limit, nullptr, 10);
        if (seconds >= 1 && seconds <= 600) settings.overall_limit = std::chrono::seconds{seconds};
    }
#endif
    return settings;
}

UpdateRun run_startup_update(StartupUpdateFlags& flags, const UpdaterSettings& settings,
                             const std::vector<std::string>& app_args) {
    const auto outcome = update_within(settings, app_args);
    if (!outcome) {
        flags.failed = true;
        record_outcome(UpdateState::failed, outcome.error());
        return UpdateRun::window_may_show;
    }
    switch (outcome->ended) {
    case Ended::installer_started:
        return UpdateRun::installer_started;
    case Ended::current:
        flags.failed = false;
        record_outcome(UpdateState::current, std::nullopt);
        break;
    case Ended::refused:
        flags.failed = false;
        flags.refusal = outcome->refusal;
        flags.refused = true;
        record_outcome(UpdateState::refused, outcome->refusal);
        break;
    }
    return UpdateRun::window_may_show;
}

StartupUpdateStatus startup_update_status(const StartupUpdateFlags& flags) {
    const auto path = app_local_file(update_record_name);
    const bool stored_failure = path && record_tells_of_failure(*path);
    std::optional<std::string> refusal;
    if (flags.refused) {
        refusal = flags.refusal;
    } else if (path) {
        refusal = recorded_refusal(*path);
    }
    return {flags.failed || stored_failure, std::string(app_version), std::move(refusal)};
}

}  // namespace shell::update
