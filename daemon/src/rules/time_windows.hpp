#pragma once
// The rule set's blocked time windows: which minutes of the week they block,
// whether an instant lies inside one, and when the windows active at an
// instant let go. Enforcement and the stricter-only rule merge both read
// windows through `blocked_week_minutes`, so a rule set the merge judges
// stricter blocks at least as much when enforced.

#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/rule_config.hpp"

namespace vb {

// Minute 0 is Monday 00:00 and minute 10,079 Sunday 23:59, US Eastern
// local time.
inline constexpr std::size_t minutes_per_week = 7 * 1440;
using WeekMinutes = std::bitset<minutes_per_week>;

// The minutes of the week that the windows block. On each marked day a
// window blocks from `start_min` up to `end_min`; a window whose end is not
// after its start runs past midnight and ends at `end_min` on the next day
// (Sunday's on Monday). Bounds are read within their day: a start at or past
// 1440 blocks nothing on its own day, and an end past 1440 stops at midnight.
// Linear in the number of windows.
WeekMinutes blocked_week_minutes(const std::vector<TimeWindow>& windows);

// Inside one of the windows, read in US Eastern local time to the minute.
bool time_window_active(const std::vector<TimeWindow>& windows, UnixSeconds t);

// The first whole minute after `now` at which no window is active, searched
// up to just over eight days ahead; when the windows never end within the
// search, the last minute searched, so the caller's lock holds and is decided
// afresh each time. None when no window is active at `now`.
std::optional<UnixSeconds> window_release(const std::vector<TimeWindow>& windows, UnixSeconds now);

}  // namespace vb
