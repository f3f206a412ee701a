#pragma once
// `session.json`: every broker session the service follows, keyed by its
// session key, with the broker secrets protected at rest. Each operation is
// one whole read, change and rewrite under the store's own process-wide
// lock; only the brokers of the stored sessions (no secret) are kept in
// memory, for the status. No operation fails its caller; failures are logged.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/session_key.hpp"
#include "state/session_records.hpp"

namespace vb {

using SessionMap = std::map<std::string, Stored>;

std::filesystem::path session_file_path();

// The sessions in the file; empty when it is missing or cannot be parsed.
SessionMap load_sessions();
void save_sessions(const SessionMap& sessions);

// Puts one entry under `key`; without an owner the entry's stored owner is
// kept.
void store_session(const std::string& key, const Auth& auth, SessionOrigin origin,
                   const std::optional<std::string>& owner);
// Fails when the file could not be rewritten without the entry: the session
// stays stored.
std::expected<void, std::string> remove_session(const std::string& key);

// Every session, after moving entries stored under keys of an earlier form to
// their current keys.
std::vector<std::pair<std::string, Stored>> list_sessions();

std::optional<std::string> session_owner(const std::string& key);
std::optional<std::string> stored_access_token(const std::string& key);

// Which broker a stored session trades with: enough to name its group.
struct StoredBroker {
    std::string broker;
    bool demo = false;

    bool operator==(const StoredBroker&) const = default;
};
using StoredBrokers = std::map<std::string, StoredBroker>;

// The stored sessions' brokers, keyed as list_sessions() keys them, as the
// last whole read or write of the file left them; null before the first one,
// after a write that failed, or when that file was not in the data folder
// `dir`. Memory only.
std::shared_ptr<const StoredBrokers> stored_brokers(const std::filesystem::path& dir);
// Counts the changes of what stored_brokers() gives; read before it.
std::uint64_t stored_brokers_version();

// The file's text for these sessions, secrets protected.
std::optional<std::string> session_file_text(const SessionMap& sessions);

}  // namespace vb
