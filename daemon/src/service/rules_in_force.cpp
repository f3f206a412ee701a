#include "service/rules_in_force.hpp"

#include <utility>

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

asio::awaitable<void> replace_rules_in_force(const DaemonContext& context, RulesInForce replacement) {
    {
        auto guard = co_await context.rules->mutex.lock();
        context.rules->value = std::move(replacement.rules);
    }
    auto guard = co_await context.rules_owner->mutex.lock();
    context.rules_owner->value = std::move(replacement.owner);
}

}  // namespace vb
