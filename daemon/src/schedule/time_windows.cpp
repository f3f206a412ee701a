#include "schedule/time_windows.hpp"

#include <date/tz.h>

namespace vb {
namespace {

// Candidate minutes searched for a window's end: just over eight days, so a
// window running into the next week is still found to end.
constexpr UnixSeconds window_end_search_minutes = 11'521;

// Calendar arithmetic is kept to years 1 to 9999.
constexpr UnixSeconds earliest_calendar = -62135596800;
constexpr UnixSeconds latest_calendar = 253402300799;

const date::time_zone& eastern_zone() {
    static const date::time_zone* zone = date::locate_zone("America/New_York");
    return *zone;
}

bool day_marked(std::uint8_t days, unsigned weekday) { return (days >> weekday) & 1u; }

}  // namespace

bool time_window_active(const std::vector<TimeWindow>& windows, UnixSeconds t) {
    if (windows.empty() || t < earliest_calendar || t > latest_calendar) return false;
    const auto local = eastern_zone().to_local(date::sys_seconds{std::chrono::seconds{t}});
    const auto day = date::floor<date::days>(local);
    const unsigned weekday = date::weekday{day}.iso_encoding() - 1;  // Monday 0 .. Sunday 6
    const unsigned previous = (weekday + 6) % 7;
    const auto minute = static_cast<unsigned>(date::floor<std::chrono::minutes>(local - day).count());
    for (const TimeWindow& window : windows) {
        const bool active = window.start_min < window.end_min
                                ? day_marked(window.days, weekday) && window.start_min <= minute && minute < window.end_min
                                : (day_marked(window.days, weekday) && minute >= window.start_min) ||
                                      (minute < window.end_min && day_marked(window.days, previous));
        if (active) return true;
    }
    return false;
}

std::optional<UnixSeconds> window_release(const std::vector<TimeWindow>& windows, UnixSeconds now) {
    if (!time_window_active(windows, now)) return std::nullopt;
    const UnixSeconds minute_start =
        std::chrono::seconds{date::floor<std::chrono::minutes>(std::chrono::seconds{now})}.count();
    for (UnixSeconds k = 1; k <= window_end_search_minutes; ++k) {
        const UnixSeconds candidate = minute_start + 60 * k;
        if (!time_window_active(windows, candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vb
