#pragma once
// The service's one source of the current time and of the trading-session
// boundaries (17:00 US Eastern daily, Friday 17:00 weekly). Times are whole
// Unix seconds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <date/date.h>

#include "text/rfc3339.hpp"

namespace vb {

using UnixSeconds = std::int64_t;

// A US Eastern wall-clock date and time with no offset attached.
using EasternLocal = date::local_seconds;

// The service's time: the wall clock (the cloud's time once anchored, else
// the system clock), followed back at once but forward only as fast as time
// elapses on the computer, until `clock_catch_up` (clock/guarded_time.hpp).
UnixSeconds clock_now();

// Lets the service's time catch up with the wall clock: called whenever no
// lock is in force, so that a clock set right moves nothing but locks.
void clock_catch_up();

// The service's time and the wall clock as last read, with the time elapsed
// on the computer since boot at that reading, kept across restarts.
struct ClockRecord {
    UnixSeconds guarded = 0;
    UnixSeconds wall = 0;
    std::optional<std::int64_t> since_boot_ms;

    bool operator==(const ClockRecord&) const = default;
};

ClockRecord clock_record();

// Goes on from the last run's record: the service's time moves on by as much
// as the wall clock did since (never back) when the time elapsed on the
// computer accounts for it, else by the elapsed time alone until the cloud's
// time agrees with the wall clock (`anchor_clock_from_date`) or the elapsed
// time catches up (see resumed_start); never past the wall clock.
void resume_clock(const ClockRecord& last);

// Anchors the clock to `cloud_time` now; values of 0 or less are ignored.
void set_clock_anchor(UnixSeconds cloud_time);

using HeaderList = std::span<const std::pair<std::string, std::string>>;

// How far the cloud's `Date` may lie from the system clock and still set the
// clock: the cloud corrects a drifting clock, it does not rule it.
inline constexpr UnixSeconds cloud_date_tolerance = 300;

// Anchors the clock to the first `Date` header when it holds an RFC 2822
// date-time within `cloud_date_tolerance` of the system clock; such a time
// also confirms a gap of the wall clock that the start could not account
// for, and the service's time catches up with it. A `Date`
// further off is an anomaly: logged (once until a `Date` agrees again) and
// not used, so no lock moves by it. Anything else leaves the anchor as it
// was, silently.
void anchor_clock_from_date(HeaderList headers);

// The instant of an RFC 2822 date-time (IMF-fixdate included), or none.
std::optional<UnixSeconds> parse_rfc2822(std::string_view text);

using text::format_rfc3339_utc;
using text::parse_rfc3339;

// The earliest 17:00 US Eastern strictly after `now`.
UnixSeconds next_daily_reset(UnixSeconds now);
// The earliest Friday 17:00 US Eastern strictly after `now`.
UnixSeconds next_weekly_reset(UnixSeconds now);
// The latest 17:00 US Eastern at or before `now`.
UnixSeconds trading_day_start(UnixSeconds now);

// An instant as US Eastern wall-clock time (years 1 to 9999; beyond them the
// nearest end).
EasternLocal to_eastern(UnixSeconds t);

// A US Eastern wall-clock time as an instant: in the repeated autumn hour the
// earlier (daylight) instant; in the skipped spring hour the wall clock read
// as UTC.
UnixSeconds local_to_utc(EasternLocal local);

// "Fri Dec 18 2026 5:00 PM ET".
std::string format_et(UnixSeconds t);

// ISO week-numbering year * 100 + ISO week of the US Eastern calendar date.
std::int64_t week_id_at(UnixSeconds t);
std::int64_t current_week_id();

}  // namespace vb
