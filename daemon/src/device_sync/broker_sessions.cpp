#include "device_sync/broker_sessions.hpp"

#include "cloud/cloud_context.hpp"
#include "device_sync/connection_sync.hpp"
#include "rules_sync/rules_sync.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_state.hpp"

namespace vb {
namespace {

bool login_matches(std::string_view key, std::string_view login) {
    if (login.size() >= 5 && (login.ends_with("/demo") || login.ends_with("/live"))) login.remove_suffix(5);
    if (!key.starts_with(login)) return false;
    const std::string_view rest = key.substr(login.size());
    return rest.empty() || rest == "/demo" || rest == "/live";
}

}  // namespace

bool session_key_matches_login(const std::string& key, const std::optional<std::string>& owner,
                               const std::optional<std::string>& login, const std::optional<std::string>& user_id) {
    if (login && !login_matches(key, *login)) return false;
    return !owner || (user_id && *owner == *user_id);
}

std::vector<std::string> login_sessions(const FeedRegistry& registry, const std::optional<std::string>& login,
                                        const std::optional<std::string>& user_id) {
    std::vector<std::string> keys;
    for (const auto& [key, feed] : registry.feeds) {
        if (session_key_matches_login(key, feed.owner_user_id, login, user_id)) keys.push_back(key);
    }
    return keys;
}

asio::awaitable<void> remove_connection_task(std::vector<std::string> keys, DaemonContext context) {
    for (const std::string& key : keys) co_await remove_cloud_connection(context, key);
}

asio::awaitable<void> push_rules_task(RuleConfig rules, DaemonContext context) {
    const auto cloud = protection_cloud_context(context);
    if (!cloud) co_return;
    co_await run_blocking([&] { set_pending_rules_push(cloud->user_id, rules); });
    co_await push_rules(context);
}

}  // namespace vb
