#include "state/device_identity.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "pal/new_file.hpp"
#include "pal/random.hpp"
#include "pal/read_file.hpp"
#include "pal/unique_sibling.hpp"

namespace vb {
namespace {

std::string fresh_identity() {
    std::array<unsigned char, 16> bytes{};
    pal::fill_random(bytes);
    std::string identity;
    identity.reserve(32);
    for (const unsigned char b : bytes) identity += fmt::format("{:02x}", b);
    return identity;
}

bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The id kept in a plain file at the path (a link is never followed), when
// `valid` takes it.
std::optional<std::string> kept_id(const std::filesystem::path& path, bool (*valid)(std::string_view)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) || error) return std::nullopt;
    auto kept = pal::read_whole_file(path);
    if (!kept || !valid(*kept)) return std::nullopt;
    return std::move(*kept);
}

// Publishes `id` under a name nothing holds yet; another start (or caller)
// that published first wins.
std::optional<std::string> publish_new(const std::filesystem::path& path, const std::string& id,
                                       bool (*valid)(std::string_view)) {
    const std::filesystem::path temporary = pal::unique_sibling(path);
    const auto written = pal::write_new_file_no_replace(temporary, id, path);
    if (written) return id;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    if (written.error() == std::errc::file_exists) return kept_id(path, valid);
    fmt::print(stderr, "[daemon] device identity {} not written: {}\n", path.string(), written.error().message());
    return std::nullopt;
}

// Whatever else stands at the path (a link, a folder's file that holds no
// identity) is replaced whole, never written through.
std::optional<std::string> replace_unusable(const std::filesystem::path& path) {
    const std::string made = fresh_identity();
    if (auto written = pal::write_file_atomic(path, made); !written) {
        fmt::print(stderr, "[daemon] device identity {} not replaced: {}\n", path.string(), written.error().message());
        return std::nullopt;
    }
    fmt::print(stderr, "[daemon] device identity {} held no identity; a new one replaces it\n", path.string());
    return made;
}

}  // namespace

std::filesystem::path device_identity_path() { return pal::data_dir() / "device_id"; }

bool valid_device_identity(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string load_device_identity() {
    const std::filesystem::path path = device_identity_path();
    std::optional<std::string> identity = kept_id(path, valid_device_identity);
    if (!identity) {
        identity = entry_exists(path) ? replace_unusable(path) : publish_new(path, fresh_identity(), valid_device_identity);
    }
    if (identity) return std::move(*identity);
    // Nothing kept can pass for this service's own identity: a new one serves
    // this run only.
    return fresh_identity();
}

std::filesystem::path app_device_id_path() { return pal::data_dir() / "app_device_id"; }

bool valid_app_device_id(std::string_view text) {
    return !text.empty() && text.size() <= 256 && std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

InstallationDeviceId load_installation_device_id() {
    const std::filesystem::path path = app_device_id_path();
    if (auto kept = kept_id(path, valid_app_device_id)) return {std::move(*kept), true};
    if (entry_exists(path)) {
        std::error_code error;
        std::filesystem::remove(path, error);
        fmt::print(stderr, "[daemon] device id {} held no device id; the app's next one is kept{}\n", path.string(),
                   error ? " (not removed: " + error.message() + ")" : "");
    }
    return {load_device_identity(), false};
}

std::string keep_app_device_id(std::string_view app_id) {
    const std::string id(app_id);
    if (auto kept = publish_new(app_device_id_path(), id, valid_app_device_id)) return std::move(*kept);
    return id;
}

std::string InstallationDevice::id() const {
    std::lock_guard held(mutex_);
    return current_.id;
}

bool InstallationDevice::named_by_app() const {
    std::lock_guard held(mutex_);
    return current_.named_by_app;
}

void InstallationDevice::take_app_id(std::string id) {
    std::lock_guard held(mutex_);
    if (current_.named_by_app) return;
    current_ = {std::move(id), true};
}

bool InstallationDevice::first_other_claim() {
    std::lock_guard held(mutex_);
    return !std::exchange(other_claim_seen_, true);
}

}  // namespace vb
