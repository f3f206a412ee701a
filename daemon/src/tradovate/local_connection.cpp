#include "tradovate/local_connection.hpp"

#include "runtime/runtime.hpp"
#include "state/account_cache.hpp"
#include "state/session_store.hpp"

namespace vb {

asio::awaitable<void> drop_local_connection(const DaemonContext& context, const std::string& session_key) {
    {
        auto guard = co_await context.feeds->mutex.lock();
        context.feeds->value.feeds.erase(session_key);
    }
    co_await run_blocking([&] {
        (void)remove_session(session_key);  // a failure is logged; the sync removes it again
        uncache_accounts(session_key);
    });
}

}  // namespace vb
