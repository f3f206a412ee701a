#include "rules/time_windows.hpp"

#include <algorithm>
#include <array>

namespace vb {
namespace {

constexpr std::uint32_t minutes_per_day = 1440;

// Candidate minutes searched for a window's end: just over eight days, so a
// window running into the next week is still found to end.
constexpr UnixSeconds window_end_search_minutes = 11'521;

// Calendar arithmetic is kept to years 1 to 9999.
constexpr UnixSeconds earliest_calendar = -62135596800;
constexpr UnixSeconds latest_calendar = 253402300799;

bool representable(UnixSeconds t) { return t >= earliest_calendar && t <= latest_calendar; }

// The minute of the week that `t` falls in, US Eastern local time.
std::size_t minute_of_week(UnixSeconds t) {
    const auto local = to_eastern(t);
    const auto day = date::floor<date::days>(local);
    const unsigned weekday = date::weekday{day}.iso_encoding() - 1;  // Monday 0 .. Sunday 6
    const auto minute = static_cast<std::size_t>(date::floor<std::chrono::minutes>(local - day).count());
    return weekday * minutes_per_day + minute;
}

// Counts of windows starting and ending at each minute; their running sum is
// the number of windows blocking a minute.
class BlockedSpans {
public:
    // Minutes `from` to `to` (exclusive) of day `day`, read within the day.
    void add(unsigned day, std::uint32_t from, std::uint32_t to) {
        from = std::min(from, minutes_per_day);
        to = std::min(to, minutes_per_day);
        if (from >= to) return;
        ++edges_[day * minutes_per_day + from];
        --edges_[day * minutes_per_day + to];
    }

    WeekMinutes minutes() const {
        WeekMinutes blocked;
        long open = 0;
        for (std::size_t m = 0; m < minutes_per_week; ++m) {
            open += edges_[m];
            blocked[m] = open > 0;
        }
        return blocked;
    }

private:
    std::array<long, minutes_per_week + 1> edges_{};
};

}  // namespace

WeekMinutes blocked_week_minutes(const std::vector<TimeWindow>& windows) {
    if (windows.empty()) return {};
    BlockedSpans spans;
    for (const TimeWindow& w : windows) {
        for (unsigned day = 0; day < 7; ++day) {
            if (((w.days >> day) & 1u) == 0) continue;
            if (w.start_min < w.end_min) {
                spans.add(day, w.start_min, w.end_min);
                continue;
            }
            spans.add(day, w.start_min, minutes_per_day);
            spans.add((day + 1) % 7, 0, w.end_min);
        }
    }
    return spans.minutes();
}

bool time_window_active(const std::vector<TimeWindow>& windows, UnixSeconds t) {
    if (windows.empty() || !representable(t)) return false;
    return blocked_week_minutes(windows).test(minute_of_week(t));
}

std::optional<UnixSeconds> window_release(const std::vector<TimeWindow>& windows, UnixSeconds now) {
    if (windows.empty() || !representable(now)) return std::nullopt;
    const WeekMinutes blocked = blocked_week_minutes(windows);
    if (!blocked.test(minute_of_week(now))) return std::nullopt;
    const UnixSeconds minute_start =
        std::chrono::seconds{date::floor<std::chrono::minutes>(std::chrono::seconds{now})}.count();
    UnixSeconds candidate = minute_start;
    for (UnixSeconds k = 1; k <= window_end_search_minutes; ++k) {
        candidate = minute_start + 60 * k;
        if (!representable(candidate) || !blocked.test(minute_of_week(candidate))) return candidate;
    }
    return candidate;
}

}  // namespace vb
