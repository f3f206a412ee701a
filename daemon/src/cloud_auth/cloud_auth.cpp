#include "cloud_auth/cloud_auth.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "state/rule_keys.hpp"

namespace vb {
namespace {

// The product's cloud, a build setting: the only origin the service will
// send the user's tokens to.
constexpr std::array<std::string_view, 1> cloud_origins{VELBROOK_CLOUD_ORIGIN};

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// "scheme://host:port" of an http or https URL, with the scheme's default
// port filled in; none for anything else: user credentials, a host beyond
// letters, digits, dots and dashes, or a port that is not a number from 1 to
// 65535. Stricter than the HTTP client, so a URL accepted here names the same
// host there.
std::optional<std::string> origin_of(std::string_view base_url) {
    const std::size_t scheme_end = base_url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower_ascii(base_url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string_view authority = base_url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_character)) return std::nullopt;
    std::uint32_t port = scheme == "https" ? 443 : 80;
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || port == 0 || port > 65535) {
            return std::nullopt;
        }
    }
    return scheme + "://" + lower_ascii(host) + ":" + std::to_string(port);
}

#ifdef VELBROOK_TEST_HOOKS
bool loopback_origin(const std::string& origin) {
    return origin.starts_with("http://127.0.0.1:") || origin.starts_with("https://127.0.0.1:");
}
#else
bool loopback_origin(const std::string&) { return false; }
#endif

}  // namespace

bool cloud_base_allowed(std::string_view base_url) {
    const auto origin = origin_of(base_url);
    if (!origin) return false;
    if (loopback_origin(*origin)) return true;
    return std::any_of(cloud_origins.begin(), cloud_origins.end(),
                       [&](std::string_view allowed) { return origin_of(allowed) == origin && origin->starts_with("https://"); });
}

}  // namespace vb
