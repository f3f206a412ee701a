#pragma once
// The outcome of the last start-up update check, kept in
// `startup-update-status.json` in the application's folder.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace shell::update {

// `refused`: a newer release was offered, but its installer would refuse the
// installation's folder, so nothing was downloaded; the detail says why.
enum class UpdateState { current, installed, failed, refused };

struct UpdateRecord {
    UpdateState state = UpdateState::current;
    std::string current_version;
    std::uint64_t recorded_at_unix_seconds = 0;
    std::optional<std::string> technical_detail;
};

inline constexpr std::string_view update_record_name = "startup-update-status.json";
// A technical detail keeps at most this many characters.
inline constexpr std::size_t max_detail_chars = 2048;

// At most the first 2,048 characters of `detail`, each control character
// (U+0000 to U+001F, U+007F to U+009F) replaced by a blank.
std::string clean_technical_detail(std::string_view detail);

// Writes the record for `state` at `path` in place, creating missing folders;
// the time is now (0 before 1970). The failure's text otherwise.
std::expected<void, std::string> write_update_record(const std::filesystem::path& path, UpdateState state,
                                                     std::string_view current_version,
                                                     std::optional<std::string_view> technical_detail);

// Whether the record at `path` tells of a failed check: a missing file does
// not; an unreadable or malformed one, or one whose state is `failed`, does.
bool record_tells_of_failure(const std::filesystem::path& path);

// The refusal the record at `path` tells of: its detail, when its state is
// `refused`.
std::optional<std::string> recorded_refusal(const std::filesystem::path& path);

}  // namespace shell::update

template <>
struct json::EnumNames<shell::update::UpdateState> {
    static constexpr std::array<std::string_view, 4> names{"current", "installed", "failed", "refused"};
};

template <>
struct json::Record<shell::update::UpdateRecord> {
    static constexpr std::string_view name = "StartupUpdateRecord";
    static constexpr auto members = std::tuple{
        json::required("state", &shell::update::UpdateRecord::state),
        json::required("currentVersion", &shell::update::UpdateRecord::current_version),
        json::required("recordedAtUnixSeconds", &shell::update::UpdateRecord::recorded_at_unix_seconds),
        json::optional("technicalDetail", &shell::update::UpdateRecord::technical_detail),
    };
};
