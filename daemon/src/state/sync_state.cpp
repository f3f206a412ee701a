#include "state/sync_state.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "pal/data_dir.hpp"
#include "state/file_text.hpp"

namespace vb {
namespace {

std::mutex sync_state_lock;

struct SyncFile {
    State state;
    bool set_aside_before_write = false;  // a file is there that did not read
};

SyncFile load_sync_state() {
    SyncFile file;
    auto text = read_utf8_file(sync_state_path());
    if (!text) {
        file.set_aside_before_write = text.error() == FileReadError::not_utf8;
        return file;
    }
    auto parsed = json::from_text<State>(*text);
    if (!parsed) {
        fmt::print(stderr, "[sync_state] parse failed (resetting): {}\n", parsed.error().text());
        file.set_aside_before_write = true;
        return file;
    }
    file.state = std::move(*parsed);
    return file;
}

void save_sync_state(const SyncFile& file) {
    const auto path = sync_state_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        fmt::print(stderr, "[sync_state] mkdir failed: {}\n", ec.message());
        return;
    }
    // A file that did not read keeps its bookkeeping as `sync_state.corrupt`
    // rather than being overwritten.
    if (file.set_aside_before_write) {
        std::filesystem::rename(path, std::filesystem::path(path).replace_filename("sync_state.corrupt"), ec);
    }
    if (auto written = replace_file_if_changed(path, json::to_text(file.state, json::Layout::indented)); !written) {
        fmt::print(stderr, "[sync_state] atomic write failed: {}\n", written.error().message());
    }
}

template <class Result, class Read>
Result read_user(const std::string& user, Read&& read) {
    std::lock_guard lock(sync_state_lock);
    const SyncFile file = load_sync_state();
    const auto it = file.state.users.find(user);
    return read(it == file.state.users.end() ? UserState{} : it->second);
}

template <class Change>
void change_user(const std::string& user, Change&& change) {
    std::lock_guard lock(sync_state_lock);
    SyncFile file = load_sync_state();
    change(file.state.users[user]);
    save_sync_state(file);
}

}  // namespace

std::filesystem::path sync_state_path() { return pal::data_dir() / "sync_state.json"; }

std::int64_t synced_rules_version(const std::string& user) {
    return read_user<std::int64_t>(user, [](const UserState& u) { return u.rules_version; });
}

std::int64_t connection_generation(const std::string& user, const std::string& login) {
    return read_user<std::int64_t>(user, [&](const UserState& u) {
        const auto it = u.generations.find(login);
        return it == u.generations.end() ? std::int64_t{0} : it->second;
    });
}

std::vector<std::string> pending_deletes(const std::string& user) {
    return read_user<std::vector<std::string>>(user, [](const UserState& u) { return u.pending_deletes; });
}

bool delete_pending(const std::string& user, const std::string& login) {
    return read_user<bool>(user, [&](const UserState& u) {
        return std::find(u.pending_deletes.begin(), u.pending_deletes.end(), login) != u.pending_deletes.end();
    });
}

std::optional<RuleConfig> pending_rules_push(const std::string& user) {
    return read_user<std::optional<RuleConfig>>(user, [](const UserState& u) { return u.pending_rules_push; });
}

std::optional<RuleConfig> pending_rules_pull(const std::string& user) {
    return read_user<std::optional<RuleConfig>>(user, [](const UserState& u) { return u.pending_rules_pull; });
}

void set_connection_generation(const std::string& user, const std::string& login, std::int64_t generation) {
    change_user(user, [&](UserState& u) {
        std::int64_t& stored = u.generations[login];
        stored = std::max(stored, generation);
    });
}

void set_rules_version(const std::string& user, std::int64_t version) {
    change_user(user, [&](UserState& u) { u.rules_version = version; });
}

void add_pending_delete(const std::string& user, const std::string& login) {
    change_user(user, [&](UserState& u) {
        if (std::find(u.pending_deletes.begin(), u.pending_deletes.end(), login) == u.pending_deletes.end()) {
            u.pending_deletes.push_back(login);
        }
    });
}

void clear_pending_delete(const std::string& user, const std::string& login) {
    change_user(user, [&](UserState& u) { std::erase(u.pending_deletes, login); });
}

void set_pending_rules_push(const std::string& user, const RuleConfig& rules) {
    change_user(user, [&](UserState& u) { u.pending_rules_push = rules; });
}

void set_pending_rules_pull(const std::string& user, const std::optional<RuleConfig>& rules) {
    change_user(user, [&](UserState& u) { u.pending_rules_pull = rules; });
}

bool clear_pending_rules_push(const std::string& user, const RuleConfig& sent) {
    bool cleared = false;
    change_user(user, [&](UserState& u) {
        if (u.pending_rules_push && *u.pending_rules_push != sent) return;
        u.pending_rules_push.reset();
        cleared = true;
    });
    return cleared;
}

}  // namespace vb
