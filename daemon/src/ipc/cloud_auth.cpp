#include "ipc/cloud_auth.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <curl/curl.h>

#include "state/rule_keys.hpp"

namespace vb {
namespace {

// The product's cloud, a build setting: the only origin the service will
// send the user's tokens to.
constexpr std::array<std::string_view, 1> cloud_origins{VELBROOK_CLOUD_ORIGIN};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

// "scheme://host:port" with the scheme's default port filled in; none for
// a URL that does not parse or has user credentials.
std::optional<std::string> origin_of(std::string_view base_url) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(base_url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (url_part(url.get(), CURLUPART_USER, 0)) return std::nullopt;
    const auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    const auto host = url_part(url.get(), CURLUPART_HOST, 0);
    const auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return lower_ascii(*scheme) + "://" + lower_ascii(*host) + ":" + *port;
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
