#include "ipc/block_status.hpp"

#include <algorithm>
#include <set>

#include "attempts/attempt_detector.hpp"
#include "clock/trading_clock.hpp"
#include "hosts/hosts_block.hpp"
#include "cloud/cloud_context.hpp"
#include "layers/block_layers.hpp"
#include "layers/firewall.hpp"
#include "pal/data_dir.hpp"
#include "rules_store/rules_store.hpp"
#include "state/broker_group.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_lock_counts.hpp"
#include "state/session_store.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

constexpr auto probe_lifetime = std::chrono::seconds(10);

bool belongs_to(const std::optional<std::string>& owner, const std::optional<std::string>& viewer) {
    return !owner || (viewer && *owner == *viewer);
}

bool text_end_after(const std::optional<std::string>& until, UnixSeconds now) {
    if (!until) return true;
    const auto end = parse_rfc3339(*until);
    return !end || now < *end;
}


bool group_cloud_locked(const EnforcementState& state, const GroupLock& g, bool account_lock, UnixSeconds now,
                        const std::optional<std::string>& viewer) {
    const bool released = g.cloud_release_owner_user_id == state.cloud_lock_owner && g.cloud_release_version &&
                          *g.cloud_release_version >= state.cloud_version;
    if (account_lock && !released) return true;
    return g.group_cloud_locked && text_end_after(g.group_cloud_until, now) &&
           belongs_to(g.group_cloud_owner_user_id, viewer);
}

// The probe of the layers `state` records as applied, when no query is due:
// none needed (no layer recorded) or `cached` still fresh.
std::optional<BlockLayerProbe> probe_from_memory(const EnforcementState& state, const BlockLayerProbe& cached) {
    const auto& groups = state.groups;
    const bool any_layer = std::any_of(groups.begin(), groups.end(),
                                       [](const auto& g) { return g.second.tradovate_blocked || g.second.ninja_blocked; });
    if (!any_layer) return BlockLayerProbe{.generation = cached.generation};
    if (cached.probed_at && std::chrono::steady_clock::now() - *cached.probed_at < probe_lifetime) return cached;
    return std::nullopt;
}

// A waiting cooldown's group shows it as pending, with an entry of its own
// when the state holds none for the group.
void show_waiting_cooldowns(DaemonStatus& status, const std::set<std::string>& waiting) {
    auto& brokers = status.brokers;
    for (const std::string& group : waiting) {
        auto at = std::lower_bound(brokers.begin(), brokers.end(), group,
                                   [](const BrokerGroupStatus& entry, const std::string& name) { return entry.group < name; });
        if (at == brokers.end() || at->group != group) {
            BrokerGroupStatus entry;
            entry.group = group;
            entry.flatten_verified = true;
            at = brokers.insert(at, std::move(entry));
        }
        at->breach_pending = true;
    }
}

void apply_session_counts(DaemonStatus& status, const GroupSessionCounts& by_group) {
    for (BrokerGroupStatus& group : status.brokers) {
        const auto found = by_group.find(group.group);
        const SessionCounts counts = found == by_group.end() ? SessionCounts{} : found->second;
        group.accounts_capped = counts.sessions > 0 && counts.capped == counts.sessions;
        group.flatten_verified = counts.sessions > 0 && counts.verified == counts.sessions;
    }
}

// The data folder and its state file, built again only when the folder
// changes: building a path costs more than the rest of a status.
struct DataPaths {
    std::filesystem::path dir;
    std::filesystem::path state_file;
};

const DataPaths& data_paths() {
    thread_local DataPaths paths;
    if (paths.dir.empty() || !pal::data_dir_is(paths.dir)) {
        paths.dir = pal::data_dir();
        paths.state_file = state_file_path(paths.dir);
    }
    return paths;
}

// The status from memory alone, when nothing else is needed: the probe not
// due, the sessions' records known and the elevation test's answer kept.
// Waits for nothing and makes no system call, so the caller's thread
// answers it at once.
std::optional<DaemonStatus> status_from_memory(const StateSlot& slot, const CooldownTrackers& cooldowns,
                                               const std::optional<std::string>& viewer, const ElevationTest& elevation) {
    const EnforcementState& state = slot.enforcement;
    const std::optional<BlockLayerProbe> probe = probe_from_memory(state, slot.probe);
    if (!probe) return std::nullopt;
    const std::optional<bool> elevated = elevation.kept();
    if (!elevated) return std::nullopt;
    const DataPaths& paths = data_paths();
    DaemonStatus status = block_layer_status(state, cooldowns, *probe, viewer);
    if (!status.brokers.empty()) {
        const auto counts = known_session_counts(paths.dir);
        if (!counts) return std::nullopt;
        apply_session_counts(status, *counts);
    }
    status.lock_state_unsaved = !state_saved_as_recorded(paths.state_file, state) || any_unsaved_cooldown(cooldowns);
    status.elevated = *elevated;
    return status;
}

}  // namespace

BlockLayerProbe current_probe(const EnforcementState& state, const BlockLayerProbe& cached) {
    if (auto kept = probe_from_memory(state, cached)) return std::move(*kept);
    const auto& groups = state.groups;
    const bool tradovate = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.second.tradovate_blocked; });
    const bool ninja = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.second.ninja_blocked; });
    BlockLayerProbe probe;
    probe.generation = cached.generation;
    probe.hosts_block = tradovate && hosts_block_present();
    probe.tradovate_rule = tradovate && firewall_rule_exists(tradovate_rule_name);
    probe.ninja_rule = ninja && firewall_rule_exists(ninjatrader_rule_name);
    probe.probed_at = std::chrono::steady_clock::now();
    return probe;
}

DaemonStatus block_layer_status(const EnforcementState& state, const CooldownTrackers& cooldowns,
                                const BlockLayerProbe& probe, const std::optional<std::string>& viewer) {
    const UnixSeconds now = clock_now();
    const bool account_lock = account_lock_in_force(state, now) && belongs_to(state.cloud_lock_owner, viewer);

    DaemonStatus status;
    for (const auto& [name, g] : state.groups) {  // a std::map: already in byte order
        BrokerGroupStatus entry;
        entry.group = name;
        entry.enforcing = g.tradovate_blocked || g.ninja_blocked;
        const bool mine = belongs_to(g.owner_user_id, viewer);
        entry.breach_locked = mine && active_at(g.breach_release_at, now);
        entry.breach_pending = mine && active_at(g.pending_breach_release_at, now);
        entry.schedule_locked = g.schedule_locked;
        entry.cloud_locked = group_cloud_locked(state, g, account_lock, now, viewer);
        if (entry.breach_locked) entry.release_at = g.breach_release_at;
        entry.hosts_blocked = g.tradovate_blocked && probe.hosts_block;
        entry.firewall_blocked = (g.tradovate_blocked && probe.tradovate_rule) || (g.ninja_blocked && probe.ninja_rule);
        entry.flatten_verified = true;
        status.enforcing = status.enforcing || entry.enforcing;
        status.brokers.push_back(std::move(entry));
    }
    show_waiting_cooldowns(status, waiting_cooldown_groups(cooldowns, state.groups, now));
    // The groups show the viewer's own locks; a lock of anyone holds this
    // machine all the same.
    status.lock_active = lock_taken_hold(state, now);
    status.cloud_relay_pending =
        std::any_of(state.cloud_relays_owed.begin(), state.cloud_relays_owed.end(), [&](const auto& entry) {
            return now < entry.second.until && belongs_to(cloud_user_of_key(entry.first), viewer);
        });
    const AttemptStatus attempts = attempt_status();
    status.blocked_attempt_sequence = attempts.sequence;
    status.blocked_attempt_at = attempts.at;
    status.rules_store_unreadable = rules_db_unread();
    return status;
}

void add_session_lock_status(DaemonStatus& status) {
    GroupSessionCounts by_group;
    for (const auto& [key, stored] : list_sessions()) by_group[auth_group(stored.auth)].add(load_broker_lock(key));
    apply_session_counts(status, by_group);
}

asio::awaitable<DaemonStatus> build_daemon_status(const DaemonContext& context, asio::thread_pool& pool) {
    const auto user = current_cloud_user_id(context);
    const auto cooldowns = context.cooldowns->snapshot();
    const auto slot = context.state->snapshot();
    if (auto status = status_from_memory(*slot, *cooldowns, user, *context.elevation)) co_return std::move(*status);
    const EnforcementState& state = slot->enforcement;
    const BlockLayerProbe& cached = slot->probe;
    BlockLayerProbe probe;
    DaemonStatus status = co_await run_blocking_on(pool, [&] {
        probe = current_probe(state, cached);
        DaemonStatus built = block_layer_status(state, *cooldowns, probe, user);
        built.lock_state_unsaved = !state_saved_as_recorded(state) || any_unsaved_cooldown(*cooldowns);
        built.elevated = context.elevation->elevated();
        if (!built.brokers.empty()) add_session_lock_status(built);
        return built;
    });
    // Kept unless the layers changed while the probe ran, and only when the
    // state is free now: a status waits for no holder, and while one holds
    // the state the next status probes again.
    if (probe.probed_at != cached.probed_at) {
        if (auto held = context.state->try_edit()) {
            BlockLayerProbe& kept = (*held)->probe;
            if (kept.generation == probe.generation) kept = probe;
        }
    }
    co_return status;
}

}  // namespace vb
