#pragma once
// Ending broker sessions on a client's word, and the cloud work that a
// disconnect or a rule change leaves behind: recorded durably first, then
// sent at once; the cloud sync's loop sends again what the cloud did not take.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "state/rule_config.hpp"

namespace vb {

// The disconnect match: the key is the login, or the login's other
// environment ("/demo" or "/live"), and the entry has no owner or belongs to
// the user.
bool session_key_matches_login(const std::string& key, const std::optional<std::string>& owner,
                               const std::optional<std::string>& login, const std::optional<std::string>& user_id);

// The matching keys, in the registry's order.
std::vector<std::string> login_sessions(const FeedRegistry& registry, const std::optional<std::string>& login,
                                        const std::optional<std::string>& user_id);

// For each removed key, while someone is signed in, asks the cloud to remove
// it; the removal was recorded as owed before the session went.
asio::awaitable<void> remove_connection_task(std::vector<std::string> keys, DaemonContext context);

// While someone is signed in: stores the rule set as the user's pending push,
// then pushes it.
asio::awaitable<void> push_rules_task(RuleConfig rules, DaemonContext context);

}  // namespace vb
