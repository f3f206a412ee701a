/*
 * Copies the cooldown trackers and lets their slot go before taking the state slot, so neither
 * call holds both at once; the verdict is then made on that copy and the held state.
 */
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

asio::awaitable<std::optional<bool>> lock_held_within(const DaemonContext& context,
                                                      std::chrono::steady_clock::duration bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    CooldownTrackers cooldowns;
    {
        auto held = co_await context.cooldowns->read_within(bound);
        if (!held) co_return std::nullopt;
        cooldowns = **held;
    }
    // This wait gets what the first one left of `bound`: of 500 ms with 200 ms spent on the
    // cooldowns, about 300 ms remain.
    auto slot = co_await context.state->read_within(deadline - std::chrono::steady_clock::now());
    if (!slot) co_return std::nullopt;
    co_return lock_in_force((*slot)->enforcement, cooldowns, clock_now());
}

}  // namespace vb
