/*
 * Polls the unread database and puts its answer in force, holding `rules_update` for each attempt
 * but not for the pause between attempts.
 */
#include "rules/rules_store_retry.hpp"

#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "rules/rules_in_force.hpp"
#include "rules_store/rules_store.hpp"
#include "runtime/runtime.hpp"

namespace vb {

asio::awaitable<void> rules_store_retry_task(DaemonContext context) {
    using namespace std::chrono_literals;
    constexpr auto period = 5s;
    asio::steady_timer pause(co_await asio::this_coro::executor);
    // A load that read the database leaves the flag false, and the task then ends without waiting.
    while (rules_db_unread()) {
        pause.expires_after(period);
        co_await pause.async_wait(asio::use_awaitable);
        // As an update: no edit merges against the rules while they are
        // written or replaced here.
        auto update = co_await context.rules_update->lock();
        const RulesInForce in_force = co_await read_rules_in_force(context);
        const auto reached =
            co_await run_blocking([&] { return reach_rules_db(StoredRules{in_force.rules, in_force.owner}); });
        // Leaving the iteration releases `update`, so edits can go through during the next pause.
        if (!reached) continue;
        RulesInForce now{reached->rules, reached->owner};
        // When the known set was written out, the same pair comes back and nothing is replaced; a
        // database without a row yields the defaults.
        if (now != in_force) co_await put_rules_in_force(context, std::move(now));
    }
}

}  // namespace vb
