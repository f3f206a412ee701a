#include "service/startup.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <asio/post.hpp>
#include <fmt/core.h>

#include "attempts/attempt_detector.hpp"
#include "cloud_auth/accepted_accounts_file.hpp"
#include "cloud_lock/lock_poll_task.hpp"
#include "device_sync/device_sync_task.hpp"
#include "events/event_stream.hpp"
#include "eventlog/event_log.hpp"
#include "ipc/pipe_server.hpp"
#include "pal/data_dir.hpp"
#include "netwatch/netwatch_task.hpp"
#include "rules/rules_store_retry.hpp"
#include "rules_store/rules_store.hpp"
#include "schedule/clock_keeping.hpp"
#include "schedule/schedule_task.hpp"
#include "runtime/runtime.hpp"
#include "service/tamper_repair.hpp"
#include "state/state_file.hpp"
#include "state/account_cache.hpp"
#include "state/cooldowns.hpp"
#include "state/device_identity.hpp"
#include "state/readers_copy.hpp"
#include "state/stateful_store.hpp"

namespace vb {
namespace {

// The event log has its schema before the pipe opens in the ordinary case; a
// file another process holds is waited for no longer than `bound` (its open
// goes on off the start-up path, and the writes try the file again).
void open_events_within(std::chrono::milliseconds bound) {
    auto opened = std::make_shared<std::promise<void>>();
    std::future<void> done = opened->get_future();
    asio::post(blocking_pool(), [opened] {
        open_events();
        opened->set_value();
    });
    done.wait_for(bound);
}

}  // namespace

DaemonContext load_daemon_context(asio::any_io_executor executor) {
    // Before anything reads the time: locks are judged on the time resumed.
    if (const auto last = resume_clock_from(pal::data_dir())) report_clock_set_back(*last);
    StoredRules stored = load_rules(sqlite::held_file_wait);
    start_attempt_detector();
    EnforcementState state = load_state();

    DaemonContext context;
    context.runtime = executor;
    // The readers' copies of what a holder saved are written once it has
    // let the slot go: a holder waits for its record alone.
    context.state = std::make_shared<Published<StateSlot>>(executor, StateSlot{std::move(state), {}},
                                                           publish_owed_readers_copies);
    context.feeds = std::make_shared<Shared<FeedRegistry>>(executor, FeedRegistry{});
    context.rules = std::make_shared<Shared<RuleConfig>>(executor, std::move(stored.rules));
    context.rules_update = std::make_shared<AsyncMutex>(executor);
    context.rules_owner = std::make_shared<Shared<std::optional<std::string>>>(executor, std::move(stored.owner));
    context.cooldowns = std::make_shared<Published<CooldownTrackers>>(executor, load_cooldowns(pal::data_dir()),
                                                                      publish_owed_readers_copies);
    context.stateful = std::make_shared<Shared<StatefulState>>(executor, load_stateful());
    context.netwatch = std::make_shared<NetwatchShared>(executor);
    context.cloud_auth = std::make_shared<Published<std::optional<CloudAuth>>>(executor, std::nullopt);
    context.cloud_cycles = std::make_shared<CloudCycleCalls>(AcceptedAccounts(load_accepted_accounts()));
    context.broker_checks = std::make_shared<BrokerChecks>();
    context.block_follow_ups = std::make_shared<BlockFollowUps>();
    context.device = std::make_shared<InstallationDevice>(load_installation_device_id());
    open_events_within(std::chrono::seconds(1));
    return context;
}

void start_upkeep() { asio::post(blocking_pool(), [] { prune_events(); }); }

RunningTasks spawn_tasks(asio::any_io_executor executor, const DaemonContext& context, RunMode mode) {
    RunningTasks running;
    // In this order: pipe server, schedule, network watch, cloud lock,
    // device sync, event stream, the rules store's retry (which ends at once
    // when the store was read); in the service run the tamper repair last.
    running.pipe_server = spawn_task(executor, [context] { return pipe_server_task(context); });
    // The status replies read its kept answer from then on.
    asio::post(request_pool(), [elevation = context.elevation] { elevation->elevated(); });
    running.schedule = spawn_task(executor, [context] { return schedule_reconcile_task(context); });
    spawn_task(executor, [netwatch = context.netwatch] { return netwatch_task(netwatch); });
    spawn_task(executor, [context] { return cloud_lock_task(context); });
    spawn_task(executor, [context] { return device_sync_task(context); });
    spawn_task(executor, [context] { return events_task(context); });
    spawn_task(executor, [context] { return rules_store_retry_task(context); });
    if (mode == RunMode::service) spawn_task(executor, [context] { return tamper_repair_task(context); });
    return running;
}

}  // namespace vb
