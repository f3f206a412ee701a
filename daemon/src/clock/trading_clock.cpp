#include "clock/trading_clock.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include <date/iso_week.h>
#include <fmt/core.h>

#include "clock/guarded_time.hpp"
#include "pal/clock.hpp"
#include "pal/eastern_time.hpp"

namespace vb {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds boundary_time_of_day = 17h;

// Keeps calendar arithmetic inside years 1 to 9999, far beyond any time the
// clock or a stored release time can hold.
constexpr UnixSeconds earliest_supported = -62135596800;
constexpr UnixSeconds latest_supported = 253402300799;

constexpr UnixSeconds seconds_per_day = 86'400;

struct Anchor {
    UnixSeconds cloud_time;
    std::chrono::steady_clock::time_point reading;
};

std::mutex anchor_mutex;
std::optional<Anchor> anchor;

// Whether the running anomaly has been logged; a `Date` that agrees ends it.
std::atomic<bool> anomaly_logged{false};

// Whether the start found a gap of the wall clock that the elapsed time did
// not account for and that nothing has confirmed since.
std::atomic<bool> gap_unconfirmed{false};

// Anchors to a cloud time that agrees with the system clock; logs the first
// one of a run that does not.
void take_cloud_time(UnixSeconds cloud_time, std::string_view text) {
    const UnixSeconds local = pal::system_now_seconds();
    const UnixSeconds apart = cloud_time > local ? cloud_time - local : local - cloud_time;
    if (apart <= cloud_date_tolerance) {
        anomaly_logged = false;
        set_clock_anchor(cloud_time);
        if (gap_unconfirmed) clock_catch_up();
        return;
    }
    if (!anomaly_logged.exchange(true)) {
        fmt::print(stderr, "[clock] anomaly: the cloud's Date \"{}\" is {} s away from the local clock; not used\n", text,
                   apart);
    }
}

// The wall clock: the cloud's time once anchored (advanced by the monotonic
// clock), else the system clock.
UnixSeconds wall_now() {
    std::optional<Anchor> copy;
    {
        std::lock_guard lock(anchor_mutex);
        copy = anchor;
    }
    if (!copy) return pal::system_now_seconds();
    const auto elapsed = std::chrono::floor<std::chrono::seconds>(pal::monotonic_now() - copy->reading);
    return copy->cloud_time + std::max<std::int64_t>(elapsed.count(), 0);
}

// The wall clock and the elapsed time at one moment. A reading during which
// the elapsed time moved on by more than a second (the thread was held up
// between the two clocks) is taken again: read apart, the wall clock would
// cap the service's time while the elapsed time was spent.
ElapsedReading read_elapsed() {
    constexpr int attempts = 3;
    ElapsedReading reading;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto before = pal::since_boot();
        reading = ElapsedReading{wall_now(), pal::since_boot()};
        if (reading.since_boot - before <= std::chrono::seconds{1}) break;
    }
    return reading;
}

std::mutex guarded_mutex;

GuardedTime& guarded_time() {
    static GuardedTime time = [] {
        const ElapsedReading first = read_elapsed();
        return GuardedTime(first, first.wall);
    }();
    return time;
}

}  // namespace

EasternLocal to_eastern(UnixSeconds t) {
    t = std::clamp(t, earliest_supported, latest_supported);
    return EasternLocal{std::chrono::seconds{t} + pal::eastern_utc_offset(t)};
}

UnixSeconds clock_now() {
    std::lock_guard lock(guarded_mutex);
    return guarded_time().advance(read_elapsed());
}

void clock_catch_up() {
    std::lock_guard lock(guarded_mutex);
    GuardedTime& time = guarded_time();
    time.advance(read_elapsed());
    time.catch_up();
    gap_unconfirmed = false;
}

ClockRecord clock_record() {
    std::lock_guard lock(guarded_mutex);
    GuardedTime& time = guarded_time();
    time.advance(read_elapsed());
    return ClockRecord{time.now(), time.wall(), time.since_boot().count()};
}

void resume_clock(const ClockRecord& last) {
    std::lock_guard lock(guarded_mutex);
    const ElapsedReading first = read_elapsed();
    std::optional<std::chrono::milliseconds> last_since_boot;
    if (last.since_boot_ms) last_since_boot = std::chrono::milliseconds{*last.since_boot_ms};
    const ResumedStart resumed = resumed_start(last.guarded, last.wall, last_since_boot, first);
    guarded_time() = GuardedTime(first, resumed.start);
    gap_unconfirmed = !resumed.confirmed;
}

void set_clock_anchor(UnixSeconds cloud_time) {
    if (cloud_time <= 0) return;
    std::lock_guard lock(anchor_mutex);
    anchor = Anchor{cloud_time, pal::monotonic_now()};
}

void anchor_clock_from_date(HeaderList headers) {
    for (const auto& [name, value] : headers) {
        if (name.size() != 4 || !std::equal(name.begin(), name.end(), "date",
                                            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            continue;
        }
        const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u == '\t' || (u >= 0x20 && u <= 0x7E);
        });
        if (!printable) return;
        if (auto instant = parse_rfc2822(value); instant && *instant > 0) take_cloud_time(*instant, value);
        return;
    }
}

UnixSeconds local_to_utc(EasternLocal local) {
    const UnixSeconds wall = local.time_since_epoch().count();
    // The offsets a day either side are the ones around any change there
    // (changes lie months apart). Each gives an instant when it is in force
    // there: both in the repeated autumn hour (the earlier one is taken),
    // neither in the skipped spring hour.
    std::optional<UnixSeconds> earliest;
    for (const UnixSeconds probe : {wall - seconds_per_day, wall + seconds_per_day}) {
        const auto offset = pal::eastern_utc_offset(probe);
        const UnixSeconds instant = wall - offset.count();
        if (pal::eastern_utc_offset(instant) != offset) continue;
        earliest = earliest ? std::min(*earliest, instant) : instant;
    }
    return earliest.value_or(wall);
}

namespace {

// One trading day: from a 17:00 boundary to the next, [start, end).
struct TradingDay {
    UnixSeconds start = 0;
    UnixSeconds end = 0;
};

// The trading day that holds `now`. Every poll asks for the day of each of
// its group's feeds, nearly always the running one: the last day found is
// kept per thread, so that those asks need no time-zone lookup.
TradingDay trading_day_of(UnixSeconds now) {
    thread_local TradingDay last;
    if (last.start <= now && now < last.end) return last;
    const EasternLocal here = to_eastern(now);
    EasternLocal start = date::floor<date::days>(here) + boundary_time_of_day;
    if (here < start) start -= date::days{1};
    last = TradingDay{local_to_utc(start), local_to_utc(start + date::days{1})};
    return last;
}

}  // namespace

UnixSeconds next_daily_reset(UnixSeconds now) { return trading_day_of(now).end; }

UnixSeconds next_weekly_reset(UnixSeconds now) {
    const EasternLocal here = to_eastern(now);
    const auto day = date::floor<date::days>(here);
    const int from_monday = static_cast<int>(date::weekday{day}.iso_encoding()) - 1;
    int days_ahead = 4 - from_monday;
    if (days_ahead < 0) days_ahead += 7;
    EasternLocal candidate = day + date::days{days_ahead} + boundary_time_of_day;
    if (here >= candidate) candidate += date::days{7};
    return local_to_utc(candidate);
}

UnixSeconds trading_day_start(UnixSeconds now) { return trading_day_of(now).start; }

std::string format_et(UnixSeconds t) {
    const EasternLocal here = to_eastern(t);
    const auto day = date::floor<date::days>(here);
    const date::hh_mm_ss clock_time{here - day};
    int hour12 = static_cast<int>(clock_time.hours().count()) % 12;
    if (hour12 == 0) hour12 = 12;
    return date::format("%a %b %d %Y ", day) + std::to_string(hour12) + date::format(":%M %p ET", here);
}

std::int64_t week_id_at(UnixSeconds t) {
    const auto day = date::floor<date::days>(to_eastern(t));
    const iso_week::year_weeknum_weekday iso{day};
    return static_cast<std::int64_t>(static_cast<int>(iso.year())) * 100 + static_cast<unsigned>(iso.weeknum());
}

std::int64_t current_week_id() { return week_id_at(clock_now()); }

}  // namespace vb
