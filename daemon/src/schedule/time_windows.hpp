#pragma once
// The rule set's blocked time windows: whether an instant lies inside one,
// and when the windows active at an instant let go.

#include <optional>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/rule_config.hpp"

namespace vb {

// Inside one of the windows, read in US Eastern local time to the minute.
bool time_window_active(const std::vector<TimeWindow>& windows, UnixSeconds t);

// The first whole minute after `now` at which no window is active, searched
// up to just over eight days ahead. None when no window is active at `now`,
// or when the windows never end within the search.
std::optional<UnixSeconds> window_release(const std::vector<TimeWindow>& windows, UnixSeconds now);

}  // namespace vb
