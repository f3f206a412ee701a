#include "state/session_store.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <type_traits>

#include <fmt/core.h>

#include "pal/data_dir.hpp"
#include "pal/atomic_file.hpp"
#include "state/file_text.hpp"
#include "state/protected_secret.hpp"

namespace vb {
namespace {

std::mutex session_store_lock;

// The brokers of the file's sessions and the data folder of the file.
struct KnownBrokers {
    std::filesystem::path dir;
    StoredBrokers brokers;
};
std::atomic<std::shared_ptr<const KnownBrokers>> known_brokers;
std::atomic<std::uint64_t> known_brokers_version{0};

// Publishes what the file holds (none: not known).
void keep_brokers(std::shared_ptr<const KnownBrokers> known) {
    known_brokers.store(std::move(known));
    known_brokers_version.fetch_add(1, std::memory_order_release);
}

// The stored form of a secret, or none (logged) when it cannot be protected.
std::optional<std::string> protect_session_secret(const std::string& plain) {
    auto sealed = protect_secret(plain);
    if (!sealed) {
        fmt::print(stderr, "[session] serialize failed: {}\n", sealed.error());
        return std::nullopt;
    }
    return std::move(*sealed);
}

// Applies `change` to each secret of each session; stops at the first failure.
template <class Change>
bool for_each_secret(SessionMap& sessions, Change&& change) {
    for (auto& [key, stored] : sessions) {
        if (auto* password = std::get_if<PasswordAuth>(&stored.auth)) {
            if (!change(password->creds.password) || !change(password->creds.sec)) return false;
        } else if (!change(std::get<OAuthAuth>(stored.auth).access_token)) {
            return false;
        }
    }
    return true;
}

struct SessionFile {
    SessionMap sessions;
    bool unparsable = false;  // a file is there but failed to parse
};

// The file's sessions with their secrets opened, or the error text. With
// `only`, that one session alone (when stored): the others' secrets are left
// unopened.
std::expected<SessionMap, std::string> parse_session_text(std::string_view text,
                                                          const std::optional<std::string>& only) {
    auto parsed = json::from_text<SessionMap>(text);
    if (!parsed) return std::unexpected(parsed.error().text());
    if (only) std::erase_if(*parsed, [&](const auto& entry) { return entry.first != *only; });
    std::string error;
    const bool opened = for_each_secret(*parsed, [&](std::string& secret) {
        auto plain = unprotect_secret(secret);
        if (!plain) error = plain.error();
        else secret = std::move(*plain);
        return plain.has_value();
    });
    if (!opened) return std::unexpected(error);
    return std::move(*parsed);
}

SessionFile read_session_file(const std::optional<std::string>& only = std::nullopt) {
    SessionFile file;
    auto text = read_utf8_file(session_file_path());
    if (!text && text.error() != FileReadError::not_utf8) return file;
    auto parsed =
        text ? parse_session_text(*text, only) : std::unexpected(std::string("stream did not contain valid UTF-8"));
    if (!parsed) {
        fmt::print(stderr, "[session] parse failed (ignoring stale session): {}\n", parsed.error());
        file.unparsable = true;
        return file;
    }
    file.sessions = std::move(*parsed);
    return file;
}

std::expected<void, std::string> write_session_file(const SessionMap& sessions) {
    const auto path = session_file_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        fmt::print(stderr, "[session] mkdir failed: {}\n", ec.message());
        return std::unexpected("mkdir failed: " + ec.message());
    }
    const auto text = session_file_text(sessions);
    if (!text) return std::unexpected(std::string("secrets could not be protected"));
    if (auto written = pal::write_file_atomic(path, *text, pal::owner_only_mode); !written) {
        fmt::print(stderr, "[session] write failed: {}\n", written.error().message());
        return std::unexpected("write failed: " + written.error().message());
    }
    return {};
}

// The sessions under their current keys: an entry stored under a key of an
// earlier form moves to the key its sign-in has now (an OAuth one to both
// environments' keys), unless that key holds one already.
SessionMap current_form(SessionMap sessions, bool& migrated) {
    SessionMap current;
    std::vector<Stored> set_aside;
    for (auto& [key, stored] : sessions) {
        if (key == session_key_for_auth(stored.auth)) current.emplace(key, std::move(stored));
        else set_aside.push_back(std::move(stored));
    }
    for (auto& stored : set_aside) {
        if (std::holds_alternative<OAuthAuth>(stored.auth)) {
            for (const bool demo : {true, false}) {
                Stored split = stored;
                std::get<OAuthAuth>(split.auth).demo = demo;
                current.try_emplace(session_key_for_auth(split.auth), std::move(split));
            }
        } else {
            current.try_emplace(session_key_for_auth(stored.auth), std::move(stored));
        }
    }
    migrated = !set_aside.empty();
    return current;
}

StoredBroker broker_of(const Auth& auth) {
    return std::visit(
        [](const auto& a) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, PasswordAuth>) return StoredBroker{a.broker, a.creds.demo};
            else return StoredBroker{a.broker, a.demo};
        },
        auth);
}

// Keeps the brokers of what the file now holds, `sessions` in their current form.
void publish_brokers(const SessionMap& sessions) {
    auto known = std::make_shared<KnownBrokers>();
    known->dir = pal::data_dir();
    for (const auto& [key, stored] : sessions) known->brokers.emplace(key, broker_of(stored.auth));
    keep_brokers(std::move(known));
}

// What the file holds is no longer known.
void forget_brokers() { keep_brokers(nullptr); }

// Writes the file and keeps the brokers of what it then holds.
std::expected<void, std::string> write_and_publish(const SessionMap& sessions) {
    auto written = write_session_file(sessions);
    if (!written) {
        forget_brokers();
        return written;
    }
    bool migrated = false;
    publish_brokers(current_form(sessions, migrated));
    return written;
}

// Keeps a file that failed to parse as `session.corrupt` before it is
// replaced, so its sessions are never silently lost.
void set_aside_unparsable(const SessionFile& file) {
    if (!file.unparsable) return;
    const auto path = session_file_path();
    std::error_code ignored;
    std::filesystem::rename(path, std::filesystem::path(path).replace_filename("session.corrupt"), ignored);
}

// The session stored under `key`, its secrets opened; the others' are not.
std::optional<Stored> load_session(const std::string& key) {
    std::lock_guard lock(session_store_lock);
    SessionMap sessions = read_session_file(key).sessions;
    const auto it = sessions.find(key);
    if (it == sessions.end()) return std::nullopt;
    return std::move(it->second);
}

}  // namespace

std::filesystem::path session_file_path() { return pal::data_dir() / "session.json"; }

std::optional<std::string> session_file_text(const SessionMap& sessions) {
    SessionMap sealed = sessions;
    const bool protected_all = for_each_secret(sealed, [](std::string& secret) {
        auto stored = protect_session_secret(secret);
        if (stored) secret = std::move(*stored);
        return stored.has_value();
    });
    if (!protected_all) return std::nullopt;
    return json::to_text(sealed, json::Layout::indented);
}

SessionMap load_sessions() {
    std::lock_guard lock(session_store_lock);
    return read_session_file().sessions;
}

void save_sessions(const SessionMap& sessions) {
    std::lock_guard lock(session_store_lock);
    set_aside_unparsable(read_session_file());
    (void)write_and_publish(sessions);
}

void store_session(const std::string& key, const Auth& auth, SessionOrigin origin,
                   const std::optional<std::string>& owner) {
    std::lock_guard lock(session_store_lock);
    SessionFile file = read_session_file();
    std::optional<std::string> kept_owner = owner;
    if (!kept_owner) {
        if (const auto it = file.sessions.find(key); it != file.sessions.end()) kept_owner = it->second.owner_user_id;
    }
    file.sessions.insert_or_assign(key, Stored{auth, origin, kept_owner});
    set_aside_unparsable(file);
    (void)write_and_publish(file.sessions);
}

std::expected<void, std::string> remove_session(const std::string& key) {
    std::lock_guard lock(session_store_lock);
    SessionFile file = read_session_file();
    if (file.sessions.erase(key) == 0) return {};
    return write_and_publish(file.sessions);
}

std::vector<std::pair<std::string, Stored>> list_sessions() {
    std::lock_guard lock(session_store_lock);
    bool migrated = false;
    SessionMap current = current_form(read_session_file().sessions, migrated);
    if (migrated) {
        fmt::print(stderr, "[session] migrated pre-split session keys to env-suffixed form\n");
        (void)write_session_file(current);
    }
    // Written or not, the file's sessions take these keys when read.
    publish_brokers(current);
    return {current.begin(), current.end()};
}

std::uint64_t stored_brokers_version() { return known_brokers_version.load(std::memory_order_acquire); }

std::shared_ptr<const StoredBrokers> stored_brokers(const std::filesystem::path& dir) {
    auto known = known_brokers.load();
    if (!known || known->dir.native() != dir.native()) return nullptr;
    return std::shared_ptr<const StoredBrokers>(known, &known->brokers);
}

std::optional<std::string> session_owner(const std::string& key) {
    const auto stored = load_session(key);
    return stored ? stored->owner_user_id : std::nullopt;
}

std::optional<std::string> stored_access_token(const std::string& key) {
    const auto stored = load_session(key);
    if (!stored) return std::nullopt;
    if (const auto* oauth = std::get_if<OAuthAuth>(&stored->auth)) return oauth->access_token;
    return std::nullopt;
}

}  // namespace vb
