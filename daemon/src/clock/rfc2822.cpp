// RFC 2822 date-time reading for the cloud's `Date` header:
//   [day-of-week ","] day month year hour ":" minute [":" second] zone
// The obsolete HTTP forms (RFC 850, asctime) do not fit this grammar.

#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "clock/trading_clock.hpp"

namespace vb {
namespace {

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}

    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool done() const { return i_ >= s_.size(); }
    bool eat(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A run of `min` to `max` digits.
    std::optional<int> digits(std::size_t min, std::size_t max, std::size_t* count = nullptr) {
        std::size_t n = 0;
        int value = 0;
        while (i_ < s_.size() && n < max && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            value = value * 10 + (s_[i_] - '0');
            ++i_;
            ++n;
        }
        if (n < min || (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))) return std::nullopt;
        if (count) *count = n;
        return value;
    }
    std::string_view word() {
        const std::size_t start = i_;
        while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
        return s_.substr(start, i_ - start);
    }
    char peek() const { return done() ? '\0' : s_[i_]; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

template <std::size_t N>
std::optional<int> index_in(const std::array<std::string_view, N>& names, std::string_view w) {
    for (std::size_t i = 0; i < N; ++i) {
        if (same_letters(names[i], w)) return static_cast<int>(i);
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Offset east of UTC in minutes of a named zone.
std::optional<int> named_zone_offset(std::string_view z) {
    struct Zone {
        std::string_view name;
        int minutes;
    };
    static constexpr std::array<Zone, 10> zones{{{"UT", 0},
                                                 {"GMT", 0},
                                                 {"EST", -300},
                                                 {"EDT", -240},
                                                 {"CST", -360},
                                                 {"CDT", -300},
                                                 {"MST", -420},
                                                 {"MDT", -360},
                                                 {"PST", -480},
                                                 {"PDT", -420}}};
    for (const auto& zone : zones) {
        if (same_letters(zone.name, z)) return zone.minutes;
    }
    // Military single letters carry no reliable offset: read as -0000.
    if (z.size() == 1 && std::isalpha(static_cast<unsigned char>(z[0])) && z[0] != 'j' && z[0] != 'J') return 0;
    return std::nullopt;
}

}  // namespace

std::optional<UnixSeconds> parse_rfc2822(std::string_view text) {
    Cursor c(text);
    c.skip_space();
    if (std::isalpha(static_cast<unsigned char>(c.peek()))) {
        if (!index_in(weekdays, c.word())) return std::nullopt;
        c.skip_space();
        if (!c.eat(',')) return std::nullopt;
        c.skip_space();
    }
    const auto day = c.digits(1, 2);
    if (!day) return std::nullopt;
    c.skip_space();
    const auto month = index_in(months, c.word());
    if (!month) return std::nullopt;
    c.skip_space();
    std::size_t year_digits = 0;
    auto year = c.digits(2, 4, &year_digits);
    if (!year) return std::nullopt;
    if (year_digits == 2) *year += *year < 50 ? 2000 : 1900;
    else if (year_digits == 3) *year += 1900;
    c.skip_space();
    const auto hour = c.digits(2, 2);
    c.skip_space();
    if (!hour || !c.eat(':')) return std::nullopt;
    c.skip_space();
    const auto minute = c.digits(2, 2);
    if (!minute) return std::nullopt;
    c.skip_space();
    int second = 0;
    if (c.eat(':')) {
        c.skip_space();
        const auto s = c.digits(2, 2);
        if (!s) return std::nullopt;
        second = *s;
    }
    c.skip_space();
    int offset_minutes = 0;
    if (c.peek() == '+' || c.peek() == '-') {
        const bool west = c.peek() == '-';
        c.eat(c.peek());
        const auto hhmm = c.digits(4, 4);
        if (!hhmm || *hhmm % 100 > 59) return std::nullopt;
        offset_minutes = (*hhmm / 100) * 60 + *hhmm % 100;
        if (west) offset_minutes = -offset_minutes;
    } else {
        const auto named = named_zone_offset(c.word());
        if (!named) return std::nullopt;
        offset_minutes = *named;
    }
    c.skip_space();
    if (!c.done()) return std::nullopt;
    if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;

    const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month + 1)},
                                   date::day{static_cast<unsigned>(*day)}};
    if (!ymd.ok()) return std::nullopt;
    // A leap second reads as the second after it.
    const auto local = date::sys_days{ymd}.time_since_epoch() + std::chrono::hours{*hour} +
                       std::chrono::minutes{*minute} + std::chrono::seconds{second};
    return std::chrono::duration_cast<std::chrono::seconds>(local - std::chrono::minutes{offset_minutes}).count();
}

}  // namespace vb
