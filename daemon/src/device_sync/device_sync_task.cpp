#include "device_sync/device_sync_task.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/cloud_context.hpp"
#include "cloud_lock/cloud_intervals.hpp"
#include "device_sync/connection_sync.hpp"
#include "rules_sync/rules_sync.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_state.hpp"

namespace vb {

asio::awaitable<void> device_sync_task(DaemonContext context) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (true) {
        if (const auto cloud = cloud_context(context)) {
            // Each removal acts for whoever is signed in when it runs.
            const auto logins = co_await run_blocking([&] { return pending_deletes(cloud->user_id); });
            for (const std::string& login : logins) co_await remove_cloud_connection(context, login);
        }
        co_await push_rules(context);
        co_await hydrate_connections(context);
        co_await pull_rules(context);
        timer.expires_after(cloud_interval(std::chrono::seconds{300}));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace vb
