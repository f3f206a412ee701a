#include "layers/block_layers.hpp"

#include <cstdio>
#include <set>

#include <fmt/core.h>

#include "layers/firewall.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

bool elapsed(const std::optional<UnixSeconds>& until, UnixSeconds now) { return until && now >= *until; }

void expire_elapsed_records(GroupLock& group, UnixSeconds now) {
    if (elapsed(group.breach_release_at, now)) {
        group.breach_release_at.reset();
        group.breach_key.reset();
    }
    if (elapsed(group.pending_breach_release_at, now)) {
        group.pending_breach_release_at.reset();
        group.pending_owner_user_id.reset();
        group.pending_breach_key.reset();
    }
    if (elapsed(group.unlock_override_until, now)) {
        group.unlock_override_until.reset();
        group.unlock_override_breach_key.reset();
    }
}

LayerResult lift_group_block(GroupLock& group, std::string_view name) {
    for (const Target& target : group_block_targets(name)) {
        if (target.kind != TargetKind::ninja_trader) continue;
        if (auto deleted = delete_firewall_rule(ninjatrader_rule_name); !deleted) {
            fmt::print(stderr, "[enforce] lift layer '{}' failed: {}\n", "firewall", deleted.error());
            return deleted;
        }
        group.ninja_blocked = false;
    }
    return {};
}

}  // namespace

std::vector<Target> group_block_targets(std::string_view group) {
    if (group == "ninjatrader" || group == "ninjatrader-demo" || group == "ninjatrader-live") {
        return {Target{TargetKind::ninja_trader, std::nullopt}};
    }
    return {};
}

bool group_must_be_blocked(const EnforcementState& state, std::string_view group, UnixSeconds now) {
    const auto it = state.groups.find(std::string(group));
    if (it != state.groups.end()) {
        const GroupLock& lock = it->second;
        if ((lock.breach_release_at && now < *lock.breach_release_at) || lock.schedule_locked) return true;
    }
    return cloud_lock_active_for_group(state, group, now);
}

LayerResult reconcile_block_layers(StateSlot& slot) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds now = clock_now();
    std::set<std::string> names;
    for (const auto& entry : state.groups) names.insert(entry.first);
    if (account_lock_in_force(state, now)) names.insert("tradovate");

    for (const std::string& name : names) {
        GroupLock& group = state.groups[name];
        expire_elapsed_records(group, now);
        const bool must = group_must_be_blocked(state, name, now);
        if (group.tradovate_blocked) {
            if (!must) {
                if (auto lifted = lift_group_block(group, name); !lifted) return lifted;
            }
        } else if (must && !group.ninja_blocked) {
            if (auto applied = apply_group_block(state, name); !applied) return applied;
        } else if (!must && group.ninja_blocked) {
            if (auto lifted = lift_group_block(group, name); !lifted) return lifted;
        }
    }
    slot.probe.forget();
    return save_state(state);
}

LayerResult apply_group_block(EnforcementState& state, const std::string& group) {
    for (const Target& target : group_block_targets(group)) {
        if (target.kind != TargetKind::ninja_trader) continue;
        const auto existing = state.groups.find(group);
        if (existing != state.groups.end() && existing->second.ninja_blocked) continue;
        const auto executable = find_ninjatrader_exe();
        if (!executable) continue;
        if (auto added = add_firewall_rule(*executable); !added) return added;
        GroupLock& lock = state.groups[group];
        lock.ninja_blocked = true;
        lock.ninja_path = *executable;
    }
    return {};
}

}  // namespace vb
