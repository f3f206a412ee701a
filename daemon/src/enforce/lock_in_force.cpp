#include "enforce/lock_in_force.hpp"

#include "clock/trading_clock.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

asio::awaitable<bool> lock_held(const DaemonContext& context) {
    CooldownTrackers cooldowns;
    {
        auto held = co_await context.cooldowns->read();
        cooldowns = *held;
    }
    auto slot = co_await context.state->read();
    co_return lock_in_force(slot->enforcement, cooldowns, clock_now());
}

}  // namespace vb
