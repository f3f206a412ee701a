#include "device_sync/feed_logins.hpp"

namespace vb {

std::vector<std::pair<std::string, SessionOrigin>> collect_session_logins(const FeedRegistry& registry) {
    std::vector<std::pair<std::string, SessionOrigin>> logins;
    logins.reserve(registry.feeds.size());
    for (const auto& [key, entry] : registry.feeds) logins.emplace_back(key, entry.origin);
    return logins;
}

}  // namespace vb
