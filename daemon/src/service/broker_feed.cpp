#include "service/broker_feed.hpp"

#include <set>

#include <fmt/core.h>

#include "runtime/runtime.hpp"
#include "state/session_key.hpp"
#include "state/session_store.hpp"
#include "state/account_cache.hpp"
#include "state/cooldowns.hpp"
#include "state/stateful_store.hpp"

namespace vb {
namespace {

const std::string& broker_of(const Auth& auth) {
    return std::visit([](const auto& a) -> const std::string& { return a.broker; }, auth);
}

bool demo_of(const Auth& auth) {
    if (const auto* password = std::get_if<PasswordAuth>(&auth)) return password->creds.demo;
    return std::get<OAuthAuth>(auth).demo;
}

}  // namespace

asio::awaitable<void> start_broker_feed(DaemonContext context, Auth auth, SessionOrigin origin,
                                        std::optional<std::string> owner) {
    const std::string key = session_key_for_auth(auth);
    auto accounts = co_await run_blocking([&] {
        store_session(key, auth, origin, owner);
        if (!owner) owner = session_owner(key);
        const auto cache = load_account_cache();
        auto found = cache.find(key);
        return found == cache.end() ? std::vector<AccountSnapshot>{} : found->second;
    });

    {
        auto guard = co_await context.feeds->mutex.lock();
        FeedRegistry& registry = context.feeds->value;
        FeedEntry entry;
        entry.broker = broker_of(auth);
        entry.demo = demo_of(auth);
        entry.origin = origin;
        entry.owner_user_id = owner;
        entry.accounts = std::move(accounts);
        entry.generation = ++registry.generation;
        registry.entries.insert_or_assign(key, std::move(entry));
    }
}

asio::awaitable<void> resume_broker_session(DaemonContext context) {
    const auto sessions = co_await run_blocking([] { return list_sessions(); });
    std::set<std::string> resumed;
    for (const auto& [stored_key, stored] : sessions) {
        if (!resumed.insert(session_key_for_auth(stored.auth)).second) continue;
        fmt::print(stderr, "[ipc] resuming persisted broker session\n");
        co_await start_broker_feed(context, stored.auth, stored.origin, stored.owner_user_id);
    }
}

}  // namespace vb
