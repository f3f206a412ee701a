#include "tradovate/broker_feed.hpp"

#include <fmt/core.h>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "state/account_cache.hpp"
#include "state/broker_group.hpp"
#include "state/session_key.hpp"
#include "state/session_store.hpp"
#include "tradovate/feed_poller.hpp"

namespace vb {
namespace {

std::vector<AccountSnapshot> cached_accounts(const AccountCache& cache, const std::string& key) {
    const auto found = cache.find(key);
    return found == cache.end() ? std::vector<AccountSnapshot>{} : found->second;
}

// Gives a stored session a fresh feed entry with the next feed generation
// and starts its poller.
asio::awaitable<void> spawn_feed(DaemonContext context, std::string key, Auth auth, std::optional<std::string> owner,
                                 bool fresh_connect, SessionOrigin origin, std::vector<AccountSnapshot> accounts) {
    std::uint64_t generation = 0;
    {
        auto guard = co_await context.feeds->mutex.lock();
        FeedRegistry& registry = context.feeds->value;
        FeedEntry entry;
        entry.broker = auth_broker(auth);
        entry.demo = auth_demo(auth);
        entry.fresh_connect = fresh_connect;
        entry.origin = origin;
        entry.owner_user_id = std::move(owner);
        entry.accounts = std::move(accounts);
        entry.generation = ++registry.next_generation;
        generation = entry.generation;
        registry.feeds.insert_or_assign(key, std::move(entry));
    }
    spawn_task(context.runtime, [context, key, auth, generation] { return feed_poller_task(context, key, auth, generation); });
}

}  // namespace

asio::awaitable<void> start_broker_feed(DaemonContext context, Auth auth, std::optional<std::string> owner,
                                        bool fresh_connect, SessionOrigin origin) {
    std::string key = session_key_for_auth(auth);
    auto accounts = co_await run_blocking([&] {
        store_session(key, auth, origin, owner);
        if (!owner) owner = session_owner(key);
        return cached_accounts(load_account_cache(), key);
    });
    co_await spawn_feed(context, std::move(key), std::move(auth), std::move(owner), fresh_connect, origin,
                        std::move(accounts));
}

asio::awaitable<void> resume_broker_session(DaemonContext context) {
    // The store and the account cache are read once for all the sessions.
    AccountCache cache;
    const auto sessions = co_await run_blocking([&] {
        cache = load_account_cache();
        return list_sessions();
    });
    for (const auto& [key, stored] : sessions) {  // one per session key
        fmt::print(stderr, "[ipc] resuming persisted broker session\n");
        std::vector<AccountSnapshot> accounts = cached_accounts(cache, key);
        co_await spawn_feed(context, key, stored.auth, stored.owner_user_id, false, stored.origin, std::move(accounts));
    }
}

}  // namespace vb
