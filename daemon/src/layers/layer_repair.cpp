#include "layers/layer_repair.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "hosts/hosts_block.hpp"
#include "layers/firewall.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

bool has_ninjatrader_target(std::string_view group) {
    const auto targets = group_block_targets(group);
    return std::any_of(targets.begin(), targets.end(),
                       [](const Target& target) { return target.kind == TargetKind::ninja_trader; });
}

void note_cleanup_failure(std::optional<std::string>& first_error, std::string_view layer, const LayerResult& result) {
    if (result) return;
    fmt::print(stderr, "[enforce] startup stale layer '{}' cleanup failed: {}\n", layer, result.error());
    if (!first_error) first_error = result.error();
}

// The group needs a layer and its NinjaTrader rule is gone. Without a known
// executable the layer counts as present.
bool ninjatrader_layer_missing(const EnforcementState& state, const std::string& name) {
    if (!has_ninjatrader_target(name)) return false;
    std::optional<std::string> executable;
    if (const auto it = state.groups.find(name); it != state.groups.end()) executable = it->second.ninja_path;
    if (!executable) executable = find_ninjatrader_exe();
    return executable && !firewall_rule_exists(ninjatrader_rule_name);
}

}  // namespace

LayerResult cleanup_stale_layers(StateSlot& slot) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds now = clock_now();
    const bool account_lock = account_lock_in_force(state, now);
    const bool ninjatrader_locked = std::any_of(state.groups.begin(), state.groups.end(), [&](const auto& entry) {
        return has_ninjatrader_target(entry.first) && group_must_be_blocked(state, entry.first, now);
    });
    for (auto& entry : state.groups) {
        entry.second.tradovate_blocked = false;
        entry.second.ninja_blocked = false;
    }

    std::optional<std::string> first_error;
    if (!account_lock) {
        note_cleanup_failure(first_error, "hosts", write_hosts_block());
        note_cleanup_failure(first_error, "firewall-tradovate", delete_firewall_rule(tradovate_rule_name));
    }
    if (!ninjatrader_locked) {
        note_cleanup_failure(first_error, "firewall-ninjatrader", delete_firewall_rule(ninjatrader_rule_name));
    }
    auto reconciled = reconcile_block_layers(slot);
    if (first_error) return std::unexpected(*first_error);
    return reconciled;
}

LayerResult repair_layers(StateSlot& slot) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds now = clock_now();
    std::vector<std::string> names;
    for (const auto& entry : state.groups) names.push_back(entry.first);
    if (account_lock_in_force(state, now) && !state.groups.contains("tradovate")) {
        names.insert(std::lower_bound(names.begin(), names.end(), "tradovate"), "tradovate");
    }

    std::vector<std::string> repaired;
    for (const std::string& name : names) {
        if (!group_must_be_blocked(state, name, now) || !ninjatrader_layer_missing(state, name)) continue;
        GroupLock& group = state.groups[name];
        group.tradovate_blocked = false;
        group.ninja_blocked = false;
        if (auto applied = apply_group_block(state, name); !applied) return applied;
        repaired.push_back(name);
    }
    for (const std::string& name : repaired) {
        log_event("tamper_repaired", fmt::format("{}: managed block layer was missing and has been re-applied", name));
    }
    if (repaired.empty()) return {};
    slot.probe.forget();
    return save_state(state);
}

}  // namespace vb
