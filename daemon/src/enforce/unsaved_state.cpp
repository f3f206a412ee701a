#include "enforce/unsaved_state.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "runtime/runtime.hpp"
#include "state/state_file.hpp"

namespace vb {

asio::awaitable<void> retry_unsaved_state(const DaemonContext& context) {
    auto slot = co_await context.state->read();
    const EnforcementState& state = slot->enforcement;
    // What the service last wrote needs no look at the file: the tamper
    // check looks for changes behind its back.
    if (state_saved_as_recorded(state)) co_return;
    const auto failure = co_await run_blocking_on(state_pool(), [&]() -> std::optional<std::string> {
        if (state_saved(state)) return std::nullopt;
        auto saved = save_state(state);
        if (!saved) return saved.error();
        fmt::print(stderr, "[state] lock state saved after an earlier failure\n");
        return std::nullopt;
    });
    if (failure) fmt::print(stderr, "[state] lock state held but not saved ({}); retrying\n", *failure);
}

}  // namespace vb
