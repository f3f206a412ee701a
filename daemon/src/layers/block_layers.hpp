#pragma once
// Turning lock state into the machine's block layers: per broker group, the
// outbound firewall rule on the NinjaTrader program while the group must be
// blocked. The Tradovate groups have no local layer.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/trading_clock.hpp"
#include "context/daemon_context.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

using LayerResult = std::expected<void, std::string>;

enum class TargetKind { tradovate, ninja_trader };

// One block target, as the pipe's `apply_block` request also carries it.
struct Target {
    TargetKind kind = TargetKind::tradovate;
    std::optional<std::string> exe_path;  // ninja_trader only
    bool operator==(const Target&) const = default;
};

// One `ninja_trader` target for "ninjatrader", "ninjatrader-demo" and
// "ninjatrader-live" (exact names); none for any other group.
std::vector<Target> group_block_targets(std::string_view group);

// An active breach lock, a schedule lock or a cloud lock holding the group.
bool group_must_be_blocked(const EnforcementState& state, std::string_view group, UnixSeconds now);

// Expires elapsed records, applies or lifts each group's layer, forgets the
// status probe's findings and saves the state. An apply or lift failure stops the pass unsaved; the changes made in
// memory stay for the next pass.
LayerResult reconcile_block_layers(StateSlot& slot);

// Adds the group's firewall rule unless it is in place already; with
// NinjaTrader not installed nothing is added and nothing fails.
LayerResult apply_group_block(EnforcementState& state, const std::string& group);

}  // namespace vb
