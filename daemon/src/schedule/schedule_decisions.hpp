#pragma once
// Which broker groups a schedule cycle locks, and until when: every group of
// the feed registry and every group with a running cooldown, plus "tradovate"
// while a blocked window is active. The later of the window's end and the
// group's cooldown end wins; a tie goes to the cooldown.

#include <optional>
#include <string>
#include <vector>

#include "clock/trading_clock.hpp"
#include "layers/group_locks.hpp"
#include "state/cooldowns.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

// `feed_groups`: the broker groups of the feed registry. `window_end`: the
// release time of the blocked window active now, if any.
ScheduleWindows schedule_decisions(const std::vector<std::string>& feed_groups, const CooldownTrackers& cooldowns,
                                   UnixSeconds now, std::optional<UnixSeconds> window_end);

// The decided groups that must be confirmed flat before they are locked:
// those neither schedule-locked already nor behind an engaged block layer.
// A lock already in force is never lifted because the trader holds a
// position.
std::vector<std::string> groups_needing_flat_check(const EnforcementState& state, const ScheduleWindows& decisions);

}  // namespace vb
