/*
 * Copies the rules and their owner out of two slots, or moves them in, one mutex at a time.
 * Between the two locks another task can run, so a caller gets a matching pair only by holding
 * `rules_update` across the call.
 */
#include "rules/rules_in_force.hpp"

#include <utility>

#include "rules_store/rules_store.hpp"
#include "runtime/runtime.hpp"

namespace vb {

asio::awaitable<RulesInForce> read_rules_in_force(const DaemonContext& context) {
    RulesInForce in_force;
    {
        auto guard = co_await context.rules->mutex.lock();
        in_force.rules = context.rules->value;
    }
    auto guard = co_await context.rules_owner->mutex.lock();
    in_force.owner = context.rules_owner->value;
    co_return in_force;
}

asio::awaitable<void> put_rules_in_force(const DaemonContext& context, RulesInForce replacement) {
    {
        auto guard = co_await context.rules->mutex.lock();
        context.rules->value = std::move(replacement.rules);
    }
    // The rules guard is gone by here, so the two mutexes are not held together and cannot
    // deadlock on order.
    auto guard = co_await context.rules_owner->mutex.lock();
    context.rules_owner->value = std::move(replacement.owner);
}

asio::awaitable<std::expected<void, std::string>> store_rules_in_force(const DaemonContext& context,
                                                                        RulesInForce replacement) {
    // Saves by reference, so the move into the slots has to come after this wait.
    auto saved = co_await run_blocking([&] { return save_rules(replacement.rules, replacement.owner); });
    co_await put_rules_in_force(context, std::move(replacement));
    co_return saved;
}

}  // namespace vb
