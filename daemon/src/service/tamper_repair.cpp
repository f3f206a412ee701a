#include "service/tamper_repair.hpp"

#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "layers/layer_repair.hpp"
#include "runtime/runtime.hpp"
#include "state/state_file.hpp"

namespace vb {

asio::awaitable<void> tamper_repair_task(DaemonContext context) {
    using namespace std::chrono_literals;
    constexpr auto period = 30s;
    asio::steady_timer ticks(co_await asio::this_coro::executor);
    // Ticks stay on a grid counted from the start, so a long pass is followed
    // by the missed passes at once.
    auto next = std::chrono::steady_clock::now();
    while (true) {
        ticks.expires_at(next);
        co_await ticks.async_wait(asio::use_awaitable);
        next += period;
        auto held = co_await context.state->edit();
        StateSlot& slot = *held;
        // With the slot held no write of the state races the look at its file.
        auto repaired = co_await run_blocking_on(state_pool(), [&slot] {
            recheck_state_record();
            return repair_layers(slot);
        });
        if (!repaired) fmt::print(stderr, "[service] tamper repair failed: {}\n", repaired.error());
    }
}

}  // namespace vb
