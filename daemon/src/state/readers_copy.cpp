#include "state/readers_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pal/data_tree.hpp"
#include "state/clock_file.hpp"
#include "state/cooldowns.hpp"
#include "state/file_text.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

// The newest text saved to a record this run, numbered by its save, and
// the save whose copy was last tried, written or not.
struct SavedText {
    std::string text;
    std::uint64_t save = 0;
    std::uint64_t tried = 0;
};

// The texts saved this run, by record. Held only to look at or change them,
// never across a write: a save owes its copy without waiting for one being
// written.
std::mutex texts_mutex;
std::map<std::filesystem::path, SavedText> saved_texts;

// One copy written at a time, each with the newest text when its writer
// took it: a writer that took an older text has written it before the next
// writer takes a newer one, so a copy never goes back to an older save.
std::mutex writing_mutex;
// The copies whose last write failed, so that a failure is said once.
std::set<std::string> failing_copies;

std::filesystem::path copy_of(const std::filesystem::path& record) {
    return readers_folder(record.parent_path()) / record.filename();
}

std::expected<void, std::error_code> write_copy(const std::filesystem::path& copy, std::string_view text) {
    if (auto made = pal::create_protected_folder(copy.parent_path()); !made && made.error() != std::errc::file_exists) {
        return std::unexpected(made.error());
    }
    return replace_file_if_changed(copy, text, pal::users_read_mode);
}

void report(const std::filesystem::path& copy, const std::expected<void, std::error_code>& written) {
    if (!written && failing_copies.insert(copy.string()).second) {
        fmt::print(stderr, "[state] {} not updated ({}); the service's own record is saved, will retry\n",
                   copy.string(), written.error().message());
    }
    if (written && failing_copies.erase(copy.string()) > 0) {
        fmt::print(stderr, "[state] {} updated again\n", copy.string());
    }
}

// The records whose newest save's copy was not tried yet.
std::vector<std::filesystem::path> records_owed() {
    const std::lock_guard held(texts_mutex);
    std::vector<std::filesystem::path> owed;
    for (const auto& [record, saved] : saved_texts) {
        if (saved.tried < saved.save) owed.push_back(record);
    }
    return owed;
}

// Writes the copy of `record` with the newest text this run saved to it;
// false when this run saved none. Called under the writing mutex.
bool write_saved_copy(const std::filesystem::path& record) {
    std::unique_lock held(texts_mutex);
    const auto found = saved_texts.find(record);
    if (found == saved_texts.end()) return false;
    const std::string text = found->second.text;
    const std::uint64_t save = found->second.save;
    held.unlock();
    const std::filesystem::path copy = copy_of(record);
    report(copy, write_copy(copy, text));
    held.lock();
    // Entries are never erased, so `found` still names the record's.
    found->second.tried = std::max(found->second.tried, save);
    return true;
}

}  // namespace

std::filesystem::path readers_folder(const std::filesystem::path& data_dir) { return data_dir / "public"; }

std::array<std::filesystem::path, 3> published_records(const std::filesystem::path& data_dir) {
    return {state_file_path(data_dir), cooldowns_file_path(data_dir), clock_file_path(data_dir)};
}

void owe_readers_copy(const std::filesystem::path& record, std::string text) {
    const std::lock_guard held(texts_mutex);
    SavedText& saved = saved_texts[record];
    saved.text = std::move(text);
    ++saved.save;
}

void publish_owed_readers_copies() {
    // Most edits save nothing: those never wait for a copy another task
    // writes. A save's copy that another task is writing is waited for, so
    // the saver goes on only once its copy was tried.
    if (records_owed().empty()) return;
    const std::lock_guard writing(writing_mutex);
    for (const auto& record : records_owed()) write_saved_copy(record);
}

void refresh_readers_copies(const std::filesystem::path& data_dir) {
    const std::lock_guard writing(writing_mutex);
    for (const auto& record : published_records(data_dir)) {
        if (write_saved_copy(record)) continue;
        // What an earlier run saved, read under the writing mutex: a save
        // after the read is written after this, its text owed by then.
        const auto held = read_utf8_file(record);
        // A record not there yet has no copy to make.
        if (!held && held.error() == FileReadError::missing) continue;
        const std::filesystem::path copy = copy_of(record);
        report(copy, held ? write_copy(copy, *held) : std::unexpected(std::make_error_code(std::errc::io_error)));
    }
}

}  // namespace vb
