#pragma once
// The service's shared handles, built once at start-up and cloned into every
// task and request handler. Each record sits behind its own async mutex;
// code holds one at a time. The records a status reply reads are Published:
// their copies answer it without the mutex.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>

#include "cloud_auth/cloud_auth.hpp"
#include "cloud_auth/cloud_cycle_calls.hpp"
#include "elevation/elevation.hpp"
#include "flatten/broker_checks.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/published.hpp"
#include "state/account_cache.hpp"
#include "state/block_follow_ups.hpp"
#include "state/cooldowns.hpp"
#include "state/device_identity.hpp"
#include "state/enforcement_state.hpp"
#include "state/feed_registry.hpp"
#include "state/netwatch_shared.hpp"
#include "state/rule_config.hpp"
#include "state/stateful_store.hpp"

namespace vb {

// When the status request last probed the machine's block layers, and what
// it found.
struct BlockLayerProbe {
    std::optional<std::chrono::steady_clock::time_point> probed_at;
    bool hosts_block = false;
    bool tradovate_rule = false;
    bool ninja_rule = false;
    // Counts the forgets, so that a probe which ran meanwhile is not kept.
    std::uint64_t generation = 0;

    // The layers changed: the next status request probes afresh.
    void forget() {
        probed_at.reset();
        ++generation;
    }
};

struct StateSlot {
    EnforcementState enforcement;
    BlockLayerProbe probe;
    // Per cloud user: the end of the latest account-wide lock raised here
    // that the user's cloud has shown. With the relays still owed, what tells
    // this device's own lock in a lock document from another device's; no
    // caller names it. Kept for this run only: after a restart such a lock
    // is taken as the cloud's, which holds the same.
    std::map<std::string, UnixSeconds> account_locks_shown;
};

struct DaemonContext {
    // The service runtime's executor. A long-lived task that a pipe request
    // starts (a broker's poller, a rule push) runs there, never on the pipe
    // event loop that happened to serve the request.
    asio::any_io_executor runtime;
    std::shared_ptr<Published<StateSlot>> state;
    std::shared_ptr<Shared<FeedRegistry>> feeds;
    std::shared_ptr<Shared<RuleConfig>> rules;
    // Held by a rule-set update from its copy of the rules to their replace,
    // so two updates never merge against the same copy, while the rules slot
    // that enforcement reads is held only to copy and to replace.
    std::shared_ptr<AsyncMutex> rules_update;
    std::shared_ptr<Shared<std::optional<std::string>>> rules_owner;
    std::shared_ptr<Published<CooldownTrackers>> cooldowns;
    std::shared_ptr<Shared<StatefulState>> stateful;
    std::shared_ptr<NetwatchShared> netwatch;
    std::shared_ptr<Published<std::optional<CloudAuth>>> cloud_auth;
    // Thread-safe on its own: every sign-in asks the cloud lock task for a
    // cycle for its account, and the accounts the cloud accepted are kept
    // here (the start loads those stored).
    std::shared_ptr<CloudCycleCalls> cloud_cycles = std::make_shared<CloudCycleCalls>();
    // Thread-safe on its own: the broker checks run on blocking threads.
    std::shared_ptr<BrokerChecks> broker_checks;
    // The manual blocks whose relay and broker look are still to run.
    std::shared_ptr<BlockFollowUps> block_follow_ups;
    // Thread-safe on its own; run once at start, its answer kept.
    std::shared_ptr<ElevationTest> elevation = std::make_shared<ElevationTest>();
    // This installation's device id: the app's first one once it is named.
    std::shared_ptr<InstallationDevice> device = std::make_shared<InstallationDevice>(InstallationDeviceId{});
};

}  // namespace vb
