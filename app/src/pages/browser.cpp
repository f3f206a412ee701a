#include "pages/browser.hpp"

#include <algorithm>
#include <cctype>

#include "pal/url_handler.hpp"

namespace shell {
namespace {

constexpr std::string_view refused_scheme = "open browser: only http, https, mailto and tel URLs are opened";

bool all_of(std::string_view text, bool (*allowed)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), allowed);
}

bool scheme_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.'; }

// Blanks and control characters never belong in an address; a handler might
// read them as the end of it.
bool printable(char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; }

// Only web addresses reach the handler: it would open a local file, run a
// program's own scheme, or read a leading "-" as an option just as readily.
// An absolute address here is a scheme, "://" and an authority.
std::expected<void, std::string> check_web_address(std::string_view text) {
    const auto separator = text.find("://");
    const std::string_view scheme = text.substr(0, separator);
    const std::string_view rest = separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view not_absolute = "open browser: not an absolute URL";
    if (separator == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text.front())) ||
        !all_of(scheme, scheme_character)) {
        return std::unexpected(std::string(not_absolute));
    }
    std::string name(scheme);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name != "http" && name != "https") return std::unexpected(std::string(refused_scheme));
    if (!all_of(rest, printable) || authority.empty()) return std::unexpected(std::string(not_absolute));
    return {};
}

bool one_of(std::string_view characters, char c) { return characters.find(c) != std::string_view::npos; }

bool mail_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || one_of("._+-", c); }

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool phone_character(char c) { return digit(c) || one_of("+-.()", c); }

// A bare address (someone@example.com): the mail program would also take a
// subject, a body or an attachment from the rest of a mailto: link.
bool plain_mail_address(std::string_view address) {
    const auto at = address.find('@');
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
    return all_of(address.substr(0, at), mail_character) && all_of(address.substr(at + 1), mail_character);
}

// Digits with the usual separators; the blanks between them arrive encoded.
bool plain_phone_number(std::string_view number) {
    std::string unspaced(number);
    for (auto blank = unspaced.find("%20"); blank != std::string::npos; blank = unspaced.find("%20")) {
        unspaced.erase(blank, 3);
    }
    return all_of(unspaced, phone_character) && std::any_of(unspaced.begin(), unspaced.end(), digit);
}

// The addresses the pages link to: web pages, the support address (mailto:)
// and the support line (tel:). Everything else stays in the program.
std::expected<void, std::string> check_address(std::string_view text) {
    const auto colon = text.find(':');
    std::string scheme(text.substr(0, colon == std::string_view::npos ? 0 : colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (scheme == "mailto") {
        if (!plain_mail_address(rest)) return std::unexpected(std::string("open browser: not a plain mail address"));
        return {};
    }
    if (scheme == "tel") {
        if (!plain_phone_number(rest)) return std::unexpected(std::string("open browser: not a plain phone number"));
        return {};
    }
    return check_web_address(text);
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view url) {
    if (auto checked = check_address(url); !checked) return checked;
    if (auto started = pal::start_url_handler(url); !started) {
        return std::unexpected("open browser: " + started.error().message());
    }
    return {};
}

}  // namespace shell
