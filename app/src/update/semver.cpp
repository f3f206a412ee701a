#include "update/semver.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

namespace shell::update {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool valid_identifiers(std::string_view s, bool numbers_without_leading_zero) {
    for (const auto part : split_dots(s)) {
        if (!is_identifier(part)) return false;
        if (numbers_without_leading_zero && is_digits(part) && !parse_number(part)) return false;
    }
    return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_number = is_digits(a), b_number = is_digits(b);
    if (a_number && b_number) {
        // Equal-length digit strings compare as numbers by their bytes; a
        // longer one (without leading zeros) is the larger number.
        const auto a_trimmed = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const auto b_trimmed = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (const auto c = a_trimmed.size() <=> b_trimmed.size(); c != 0) return c;
        if (const auto c = a_trimmed.compare(b_trimmed) <=> 0; c != 0) return c;
        return a.size() <=> b.size();
    }
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
    const auto as = split_dots(a), bs = split_dots(b);
    for (std::size_t i = 0; i < std::min(as.size(), bs.size()); ++i) {
        if (const auto c = compare_identifier(as[i], bs[i]); c != 0) return c;
    }
    return as.size() <=> bs.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto numbers = split_dots(text);
    if (numbers.size() != 3) return std::nullopt;
    const auto major = parse_number(numbers[0]), minor = parse_number(numbers[1]), patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre_release.empty()) {
        if (const auto c = compare_identifier_lists(a.pre_release, b.pre_release); c != 0) return c;
    }
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (a.build.empty()) return std::strong_ordering::equal;
    return compare_identifier_lists(a.build, b.build);
}

}  // namespace shell::update
