#include "browser.hpp"

#include <curl/curl.h>

#include <memory>

#include "pal/url_handler.hpp"

namespace shell {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Only web addresses reach the handler: it would open a local file, run a
// program's own scheme, or read a leading "-" as an option just as readily.
std::expected<void, std::string> check_web_address(std::string_view text) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::unexpected("open browser: not an absolute URL");
    }
    char* raw_scheme = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &raw_scheme, 0);
    const std::unique_ptr<char, CurlTextDeleter> scheme(raw_scheme);
    const std::string_view name = scheme ? std::string_view(scheme.get()) : std::string_view{};
    if (name != "http" && name != "https") return std::unexpected("open browser: only http and https URLs are opened");
    return {};
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view url) {
    if (auto checked = check_web_address(url); !checked) return checked;
    if (auto started = pal::start_url_handler(url); !started) {
        return std::unexpected("open browser: " + started.error().message());
    }
    return {};
}

}  // namespace shell
