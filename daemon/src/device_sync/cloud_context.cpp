#include "device_sync/cloud_context.hpp"

#include "runtime/runtime.hpp"
#include "state/account_cache.hpp"
#include "state/session_store.hpp"

namespace vb {

asio::awaitable<std::optional<CloudContext>> cloud_context(const DaemonContext& context) {
    auto guard = co_await context.cloud_auth->mutex.lock();
    const auto& auth = context.cloud_auth->value;
    if (!auth) co_return std::nullopt;
    std::string base = auth->api_base_url;
    if (base.ends_with('/')) base.pop_back();
    co_return CloudContext{std::move(base), auth->access_token, auth->user_id};
}

asio::awaitable<void> drop_local_connection(const DaemonContext& context, const std::string& session_key) {
    {
        auto guard = co_await context.feeds->mutex.lock();
        context.feeds->value.feeds.erase(session_key);
    }
    co_await run_blocking([&] {
        remove_session(session_key);
        uncache_accounts(session_key);
    });
}

}  // namespace vb
