#include "../eastern_time.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace pal {
namespace {

// FILETIME counts 100 ns ticks since 1601-01-01.
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t unix_epoch_in_windows_seconds = 11'644'473'600;

// What the system holds for US Eastern time in `year`: its bias and the
// year's daylight-time rules, kept current by Windows Update.
TIME_ZONE_INFORMATION eastern_rules(USHORT year) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    constexpr wchar_t key[] = L"Eastern Standard Time";
    std::copy(std::begin(key), std::end(key), zone.TimeZoneKeyName);
    TIME_ZONE_INFORMATION rules{};
    // Without the zone's rules no trading boundary can be placed.
    if (!::GetTimeZoneInformationForYear(year, &zone, &rules)) std::abort();
    return rules;
}

std::int64_t unix_seconds_of(const SYSTEMTIME& time) {
    FILETIME file{};
    ::SystemTimeToFileTime(&time, &file);
    const std::int64_t ticks = (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return ticks / ticks_per_second - unix_epoch_in_windows_seconds;
}

SYSTEMTIME system_time_of(std::int64_t unix_seconds) {
    const auto ticks = static_cast<std::uint64_t>((unix_seconds + unix_epoch_in_windows_seconds) * ticks_per_second);
    const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME time{};
    ::FileTimeToSystemTime(&file, &time);
    return time;
}

}  // namespace

std::chrono::seconds eastern_utc_offset(std::int64_t unix_seconds) {
    // FILETIME starts in 1601; the calendar's boundaries never go near it.
    constexpr std::int64_t earliest = -unix_epoch_in_windows_seconds + 86'400 * 366;
    constexpr std::int64_t latest = 253'402'300'799;
    unix_seconds = std::clamp(unix_seconds, earliest, latest);
    const SYSTEMTIME utc = system_time_of(unix_seconds);
    const TIME_ZONE_INFORMATION rules = eastern_rules(utc.wYear);
    SYSTEMTIME local{};
    if (!::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) std::abort();
    return std::chrono::seconds{unix_seconds_of(local) - unix_seconds};
}

}  // namespace pal
