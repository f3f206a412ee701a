/*
 * Finds the groups with an active pending breach, reads their sessions' exposure, and promotes
 * each group that no open session holds back. State and rules are each held in a block of their
 * own and let go before the slow broker and cloud calls.
 */
#include "enforce/pending_breaches.hpp"

#include <cstdio>
#include <set>

#include <fmt/core.h>

#include "cloud/lock_relay.hpp"
#include "flatten/flat_gates.hpp"
#include "layers/group_locks.hpp"
#include "runtime/runtime.hpp"

namespace vb {

asio::awaitable<void> promote_pending(const DaemonContext& context, const std::string& group) {
    std::expected<bool, std::string> promoted = false;
    {
        // The edit ends with this block; kept across the relay, it would hold the state for the
        // length of a cloud call.
        auto slot = co_await context.state->edit();
        promoted = promote_pending_breach(*slot, group);
    }
    if (!promoted) {
        fmt::print(stderr, "[poller] pending auto-block failed for {}: {}\n", group, promoted.error());
    } else if (*promoted) {
        // Only a real promotion is relayed; a false result passes without relay or message.
        const auto relayed = co_await relay_local_lock(context);
        if (!relayed) {
            fmt::print(stderr, "[poller] immediate pending-breach relay failed; durable retry armed: {}\n", relayed.error());
        }
    }
}

asio::awaitable<void> settle_pending_breaches(const DaemonContext& context) {
    std::set<std::string> pending;
    {
        auto slot = co_await context.state->read();
        for (const auto& [group, lock] : slot->enforcement.groups) {
            if (pending_breach_active(slot->enforcement, group)) pending.insert(group);
        }
    }
    if (pending.empty()) co_return;
    bool close_consent = false;
    {
        auto guard = co_await context.rules->mutex.lock();
        // Consent to close comes from close_then_block alone.
        close_consent = context.rules->value.breach_action == BreachAction::close_then_block;
    }
    std::set<std::string> held_back;
    co_await run_blocking([&] {
        const auto sessions = read_exposures(
            [&](const std::string&, const std::string& group) { return pending.contains(group); }, close_consent,
            context.broker_checks);
        for (const SessionExposure& session : sessions) {
            // One open session holds back its whole group, even beside flat ones. A group with no
            // session in the list is not held back and is promoted.
            if (session.exposure == Exposure::open) held_back.insert(session.group);
        }
    });
    for (const std::string& group : pending) {
        if (!held_back.contains(group)) co_await promote_pending(context, group);
    }
}

}  // namespace vb
