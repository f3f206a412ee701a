#include "service/broker_feed.hpp"

#include <set>

#include <fmt/core.h>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "state/session_key.hpp"
#include "state/session_store.hpp"
#include "state/account_cache.hpp"
#include "tradovate/broker_group.hpp"
#include "tradovate/feed_poller.hpp"

namespace vb {
asio::awaitable<void> start_broker_feed(DaemonContext context, Auth auth, std::optional<std::string> owner,
                                        bool fresh_connect, SessionOrigin origin) {
    const std::string key = session_key_for_auth(auth);
    auto accounts = co_await run_blocking([&] {
        store_session(key, auth, origin, owner);
        if (!owner) owner = session_owner(key);
        const auto cache = load_account_cache();
        auto found = cache.find(key);
        return found == cache.end() ? std::vector<AccountSnapshot>{} : found->second;
    });

    std::uint64_t generation = 0;
    {
        auto guard = co_await context.feeds->mutex.lock();
        FeedRegistry& registry = context.feeds->value;
        FeedEntry entry;
        entry.broker = auth_broker(auth);
        entry.demo = auth_demo(auth);
        entry.fresh_connect = fresh_connect;
        entry.origin = origin;
        entry.owner_user_id = owner;
        entry.accounts = std::move(accounts);
        entry.generation = ++registry.next_generation;
        generation = entry.generation;
        registry.feeds.insert_or_assign(key, std::move(entry));
    }
    spawn_task(context.runtime, [context, key, auth, generation] { return feed_poller_task(context, key, auth, generation); });
}

asio::awaitable<void> resume_broker_session(DaemonContext context) {
    const auto sessions = co_await run_blocking([] { return list_sessions(); });
    std::set<std::string> resumed;
    for (const auto& [stored_key, stored] : sessions) {
        if (!resumed.insert(session_key_for_auth(stored.auth)).second) continue;
        fmt::print(stderr, "[ipc] resuming persisted broker session\n");
        co_await start_broker_feed(context, stored.auth, stored.owner_user_id, false, stored.origin);
    }
}

}  // namespace vb
