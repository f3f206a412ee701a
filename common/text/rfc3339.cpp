/*
 * Reads RFC 3339 date-times into Unix seconds and writes Unix seconds back as UTC text. Parsing
 * goes from left to right: fixed positions up to the seconds, then an optional fraction, then a
 * required zone, and nothing may follow. The calendar arithmetic is left to the date library,
 * after the fields have passed their range checks.
 */
#include "text/rfc3339.hpp"

#include <cctype>
#include <chrono>

#include <date/date.h>

namespace text {
namespace {

// Exactly `n` digits at `pos`.
std::optional<int> fixed_digits(std::string_view s, std::size_t pos, std::size_t n) {
    // Running past the end is a plain failure, so callers may ask for digits beyond the text.
    if (pos + n > s.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

}  // namespace

// Twenty characters is the shortest form, 19 up to the seconds and a Z, so the length test must
// come before the fixed positions are read.
std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
    // YYYY-MM-DD?HH:MM:SS
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    const auto year = fixed_digits(s, 0, 4), month = fixed_digits(s, 5, 2), day = fixed_digits(s, 8, 2);
    const auto hour = fixed_digits(s, 11, 2), minute = fixed_digits(s, 14, 2), second = fixed_digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds and rolls over in the sum: 23:59:60 is the same
    // instant as 00:00:00 of the next day.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    std::size_t pos = 19;
    if (s[pos] == '.') {
        const std::size_t digits_start = ++pos;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
        // A point needs at least one digit after it; the digits themselves are skipped, not
        // rounded.
        if (pos == digits_start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    int offset_minutes = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        // The minutes are found at `pos + 4` only if the text reaches that far, and the colon
        // between is read only after its own bounds test.
        const auto oh = fixed_digits(s, pos + 1, 2), om = fixed_digits(s, pos + 4, 2);
        if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        // "-05:30" becomes -330. The offset is subtracted below, so 12:00 at -05:30 is 17:30 UTC.
        offset_minutes = (*oh * 60 + *om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                   date::day{static_cast<unsigned>(*day)}};
    // Catches what the digit checks cannot, such as month 13, day 0 or 29 February in a common
    // year.
    if (!ymd.ok()) return std::nullopt;
    const auto utc = date::sys_days{ymd}.time_since_epoch() + std::chrono::hours{*hour} +
                     std::chrono::minutes{*minute} + std::chrono::seconds{*second} -
                     std::chrono::minutes{offset_minutes};
    return std::chrono::duration_cast<std::chrono::seconds>(utc).count();
}

std::optional<std::string> format_rfc3339_utc(std::int64_t t) {
    // These are the first second of year 0 and the last of year 9999, outside which the year would
    // not fit in four digits.
    constexpr std::int64_t start_of_year_0 = -62167219200;
    constexpr std::int64_t end_of_9999 = 253402300799;
    if (t < start_of_year_0 || t > end_of_9999) return std::nullopt;
    return date::format("%Y-%m-%dT%H:%M:%S+00:00", date::sys_seconds{std::chrono::seconds{t}});
}

}  // namespace text
