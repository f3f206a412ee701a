/*
 * Accepts or refuses an address by taking it apart from left to right: scheme, authority, user
 * info, port, host, path and fragment. The text is first stripped as a web parser would strip it,
 * so the checks see what such a parser would see. Each step narrows a view into that one cleaned
 * string, and the first mismatch ends with false.
 */
#include "pages/protection_page.hpp"

#include <algorithm>
#include <string>

#include "maker_domain.hpp"

namespace shell {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// An address parser first drops leading and trailing controls and blanks and
// every tab and line break inside.
std::string clean(std::string_view url) {
    // The cast keeps bytes from 0x80 up out of the blank range where char is signed. Blanks inside
    // the address stay and fail the later comparisons.
    const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!url.empty() && outer(url.front())) url.remove_prefix(1);
    while (!url.empty() && outer(url.back())) url.remove_suffix(1);
    std::string out;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// "" or "443" (the default port, which the parser drops); digits only.
bool port_is_default(std::string_view port) {
    if (port.empty()) return true;
    // Five digits at most keep std::stoi in range, so it cannot throw. Leading zeros count towards
    // the limit: "00443" is accepted as 443, "000443" is refused.
    if (port.size() > 5 || !std::ranges::all_of(port, is_ascii_digit)) return false;
    return std::stoi(std::string(port)) == 443;
}

bool fragment_is_release_time(std::string_view fragment) {
    constexpr std::string_view key = "release_at=";
    if (!fragment.starts_with(key)) return false;
    // The number is not converted, so its length has no limit; "release_at=" with nothing after it
    // is refused.
    const std::string_view digits = fragment.substr(key.size());
    return !digits.empty() && std::ranges::all_of(digits, is_ascii_digit);
}

}  // namespace

bool is_protection_page_url(std::string_view raw) {
    const std::string url = clean(raw);
    const std::string_view text = url;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || lower_ascii(text.substr(0, colon)) != "https") return false;
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);

    // Web parsers treat a backslash in an https address like a slash, so it has to end the
    // authority here too; otherwise the host read here could differ from the one visited. When no
    // delimiter is found, npos is cut down to the length of rest.
    const auto authority_end = std::min(rest.find_first_of("/?#\\"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    // The last "@" ends the user info, so an earlier one counts as part of it. An empty user info
    // or a lone ":" carries no name or password and is dropped.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user_info = authority.substr(0, at);
        if (!user_info.empty() && user_info != ":") return false;  // a user name or a password
        authority.remove_prefix(at + 1);
    }
    const auto port_colon = authority.rfind(':');
    // Without a colon, port_colon is npos and the host is the whole authority.
    const std::string_view host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos && !port_is_default(authority.substr(port_colon + 1))) return false;
    if (lower_ascii(host) != maker_web_domain) return false;

    const auto fragment_start = rest.find('#');
    const std::string_view before_fragment = rest.substr(0, fragment_start);
    // The comparison is exact and case-sensitive, so a trailing slash or a percent-encoded letter
    // is refused as well.
    if (before_fragment != "/protection-active") return false;  // also refuses any query, even an empty one
    return fragment_start == std::string_view::npos || fragment_is_release_time(rest.substr(fragment_start + 1));
}

}  // namespace shell
