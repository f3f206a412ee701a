#include "state/readers_copy.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <fmt/core.h>

#include "pal/data_tree.hpp"
#include "state/clock_file.hpp"
#include "state/cooldowns.hpp"
#include "state/file_text.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

// One copy written at a time, each from its record as read under the
// mutex: a refresh that read a record before a save cannot put its older
// text over the copy the save writes after it.
std::mutex copies_mutex;
// The copies whose last write failed, so that a failure is said once.
std::set<std::string> failing_copies;

std::expected<void, std::error_code> write_copy(const std::filesystem::path& record, const std::filesystem::path& copy) {
    auto text = read_utf8_file(record);
    if (!text) {
        // A record not there yet has no copy to make.
        if (text.error() == FileReadError::missing) return {};
        return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    if (auto made = pal::create_protected_folder(copy.parent_path()); !made && made.error() != std::errc::file_exists) {
        return std::unexpected(made.error());
    }
    return replace_file_if_changed(copy, *text, pal::users_read_mode);
}

}  // namespace

std::filesystem::path readers_folder(const std::filesystem::path& data_dir) { return data_dir / "public"; }

std::array<std::filesystem::path, 3> published_records(const std::filesystem::path& data_dir) {
    return {state_file_path(data_dir), cooldowns_file_path(data_dir), clock_file_path(data_dir)};
}

void publish_readers_copy(const std::filesystem::path& record) {
    const std::filesystem::path copy = readers_folder(record.parent_path()) / record.filename();
    const std::lock_guard held(copies_mutex);
    const auto written = write_copy(record, copy);
    if (!written && failing_copies.insert(copy.string()).second) {
        fmt::print(stderr, "[state] {} not updated ({}); the service's own record is saved, will retry\n",
                   copy.string(), written.error().message());
    }
    if (written && failing_copies.erase(copy.string()) > 0) {
        fmt::print(stderr, "[state] {} updated again\n", copy.string());
    }
}

void refresh_readers_copies(const std::filesystem::path& data_dir) {
    for (const auto& record : published_records(data_dir)) publish_readers_copy(record);
}

}  // namespace vb
