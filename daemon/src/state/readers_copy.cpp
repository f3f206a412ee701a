#include "state/readers_copy.hpp"

#include <algorithm>
#include <cstdio>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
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

enum class CopyTry {
    owed,     // saved to the record, its copy not tried yet
    writing,  // taken by the copies' writer
    done,     // tried, written or not
};

struct SavedText {
    std::string text;
    CopyTry copy = CopyTry::owed;
};

// The newest text saved to each record this run. Held only to look at or
// change the texts, never across a write: a save owes its copy without
// waiting for one being written.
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

// The owed texts, each taken for writing by the caller.
std::vector<std::pair<std::filesystem::path, std::string>> take_owed_texts() {
    const std::lock_guard held(texts_mutex);
    std::vector<std::pair<std::filesystem::path, std::string>> owed;
    for (auto& [record, saved] : saved_texts) {
        if (saved.copy != CopyTry::owed) continue;
        saved.copy = CopyTry::writing;
        owed.emplace_back(record, saved.text);
    }
    return owed;
}

// The newest text saved to `record` this run, taken for writing; none when
// this run saved none.
std::optional<std::string> take_saved_text(const std::filesystem::path& record) {
    const std::lock_guard held(texts_mutex);
    const auto found = saved_texts.find(record);
    if (found == saved_texts.end()) return std::nullopt;
    found->second.copy = CopyTry::writing;
    return found->second.text;
}

// The text taken was tried, unless a newer one is owed meanwhile.
void mark_tried(const std::filesystem::path& record) {
    const std::lock_guard held(texts_mutex);
    if (auto found = saved_texts.find(record); found != saved_texts.end() && found->second.copy == CopyTry::writing) {
        found->second.copy = CopyTry::done;
    }
}

bool any_copy_pending() {
    const std::lock_guard held(texts_mutex);
    return std::any_of(saved_texts.begin(), saved_texts.end(),
                       [](const auto& saved) { return saved.second.copy != CopyTry::done; });
}

}  // namespace

std::filesystem::path readers_folder(const std::filesystem::path& data_dir) { return data_dir / "public"; }

std::array<std::filesystem::path, 3> published_records(const std::filesystem::path& data_dir) {
    return {state_file_path(data_dir), cooldowns_file_path(data_dir), clock_file_path(data_dir)};
}

void owe_readers_copy(const std::filesystem::path& record, std::string text) {
    const std::lock_guard held(texts_mutex);
    saved_texts[record] = SavedText{std::move(text), CopyTry::owed};
}

void publish_owed_readers_copies() {
    // Most edits save nothing: those never wait for a copy another task
    // writes. A save's copy that another task is writing is waited for, so
    // the saver goes on only once its copy was tried.
    if (!any_copy_pending()) return;
    const std::lock_guard writing(writing_mutex);
    for (const auto& [record, text] : take_owed_texts()) {
        const std::filesystem::path copy = copy_of(record);
        report(copy, write_copy(copy, text));
        mark_tried(record);
    }
}

void refresh_readers_copies(const std::filesystem::path& data_dir) {
    const std::lock_guard writing(writing_mutex);
    for (const auto& record : published_records(data_dir)) {
        const std::filesystem::path copy = copy_of(record);
        if (const auto saved = take_saved_text(record)) {
            report(copy, write_copy(copy, *saved));
            mark_tried(record);
            continue;
        }
        // What an earlier run saved, read under the writing mutex: a save
        // after the read is written after this, its text owed by then.
        const auto held = read_utf8_file(record);
        // A record not there yet has no copy to make.
        if (!held && held.error() == FileReadError::missing) continue;
        report(copy, held ? write_copy(copy, *held) : std::unexpected(std::make_error_code(std::errc::io_error)));
    }
}

}  // namespace vb
