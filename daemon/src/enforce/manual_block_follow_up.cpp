/*
 * Gathers blocked groups in the shared `block_follow_ups` and lets one detached task drain it pass
 * by pass, relaying the lock first and then observing the broker. A failed relay is printed and
 * does not stop the observation.
 */
#include "enforce/manual_block_follow_up.hpp"

#include <cstdio>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <fmt/core.h>

#include "cloud/lock_relay.hpp"
#include "eventlog/event_log.hpp"
#include "flatten/flat_gates.hpp"
#include "runtime/runtime.hpp"
#include "state/broker_group.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

void observe_blocked_groups(const DaemonContext& context, const std::set<std::string>& groups) {
    // The false withholds the consent to close that settle_pending_breaches can give in the same
    // place.
    const auto sessions = read_exposures(
        [&](const std::string&, const std::string& group) { return groups.contains(group); }, false,
        context.broker_checks);
    for (const SessionExposure& session : sessions) {
        // Every answer other than flat is logged, not open exposure alone.
        if (session.exposure == Exposure::flat) continue;
        log_event("flatten", fmt::format("{}: manual block proceeding despite unverified flatten (fail-closed)", session.group));
    }
}

// Takes the context by value, because the detached task outlives the reference its starter was
// given.
asio::awaitable<void> follow_up_task(DaemonContext context) {
    while (auto groups = context.block_follow_ups->next_pass()) {
        const auto relayed = co_await relay_local_lock(context);
        if (!relayed) fmt::print(stderr, "[ipc] immediate cloud lock relay failed; durable retry armed: {}\n", relayed.error());
        // The captures by reference hold because this coroutine stays suspended, with `groups` in
        // its frame, until the blocking work ends.
        co_await run_blocking([&] { observe_blocked_groups(context, *groups); });
    }
}

}  // namespace

void mark_blocked_sessions_unverified(const std::set<std::string>& groups) {
    for (const auto& [key, stored] : list_sessions()) {
        const std::string group = auth_group(stored.auth);
        if (groups.contains(group) && is_tradovate_group(group)) set_flatten_verified(key, false);
    }
}

void follow_up_manual_block(const DaemonContext& context, const std::set<std::string>& groups) {
    if (!context.block_follow_ups->add(groups)) return;
    asio::co_spawn(asio::make_strand(context.runtime), follow_up_task(context),
                   [follow_ups = context.block_follow_ups](const std::exception_ptr& error) {
                       // An exception ends the task before next_pass has come back empty, so the
                       // queue must be told that its runner is gone.
                       if (error) follow_ups->abandon();
                   });
}

}  // namespace vb
