#include "service/lock_in_force.hpp"

#include "clock/trading_clock.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

asio::awaitable<bool> lock_held(const DaemonContext& context) {
    CooldownTrackers cooldowns;
    {
        auto guard = co_await context.cooldowns->mutex.lock();
        cooldowns = context.cooldowns->value;
    }
    auto guard = co_await context.state->mutex.lock();
    co_return lock_in_force(context.state->value.enforcement, cooldowns, clock_now());
}

}  // namespace vb
