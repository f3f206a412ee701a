#include "ipc/block_status.hpp"

#include <algorithm>

#include "attempts/attempt_detector.hpp"
#include "clock/trading_clock.hpp"
#include "hosts/hosts_block.hpp"
#include "layers/block_layers.hpp"
#include "layers/firewall.hpp"
#include "pal/process.hpp"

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

bool active_at(const std::optional<UnixSeconds>& end, UnixSeconds now) { return end && now < *end; }

void refresh_probe(StateSlot& slot) {
    const auto& groups = slot.enforcement.groups;
    const bool tradovate = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.second.tradovate_blocked; });
    const bool ninja = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.second.ninja_blocked; });
    BlockLayerProbe& probe = slot.probe;
    if (!tradovate && !ninja) {
        probe = BlockLayerProbe{};
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (probe.probed_at && now - *probe.probed_at < probe_lifetime) return;
    probe.hosts_block = tradovate && hosts_block_present();
    probe.tradovate_rule = tradovate && firewall_rule_exists(tradovate_rule_name);
    probe.ninja_rule = ninja && firewall_rule_exists(ninjatrader_rule_name);
    probe.probed_at = now;
}

// The service runs with administrator rights when `net session` succeeds.
bool elevated() {
    const auto run = pal::run_process_output("net", {"session"});
    return run && run->exit_code == 0;
}

bool group_cloud_locked(const EnforcementState& state, const GroupLock& g, bool account_lock, UnixSeconds now,
                        const std::optional<std::string>& viewer) {
    const bool released = g.cloud_release_owner_user_id == state.cloud_lock_owner && g.cloud_release_version &&
                          *g.cloud_release_version >= state.cloud_version;
    if (account_lock && !released) return true;
    return g.group_cloud_locked && text_end_after(g.group_cloud_until, now) &&
           belongs_to(g.group_cloud_owner_user_id, viewer);
}

}  // namespace

DaemonStatus block_layer_status(StateSlot& slot, const std::optional<std::string>& viewer) {
    const UnixSeconds now = clock_now();
    const EnforcementState& state = slot.enforcement;
    const bool account_lock = account_lock_in_force(state, now) && belongs_to(state.cloud_lock_owner, viewer);
    refresh_probe(slot);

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
        entry.hosts_blocked = g.tradovate_blocked && slot.probe.hosts_block;
        entry.firewall_blocked =
            (g.tradovate_blocked && slot.probe.tradovate_rule) || (g.ninja_blocked && slot.probe.ninja_rule);
        entry.flatten_verified = true;
        status.enforcing = status.enforcing || entry.enforcing;
        status.lock_active = status.lock_active || entry.breach_locked || entry.schedule_locked || entry.cloud_locked;
        status.brokers.push_back(std::move(entry));
    }
    status.cloud_relay_pending = active_at(state.cloud_push_until, now) && belongs_to(state.cloud_push_owner, viewer);
    const AttemptStatus attempts = attempt_status();
    status.blocked_attempt_sequence = attempts.sequence;
    status.blocked_attempt_at = attempts.at;
    status.elevated = elevated();
    return status;
}

}  // namespace vb
