#include "session/sign_in.hpp"

#include "http/client.hpp"
#include "json/reader.hpp"
#include "pages/browser.hpp"

namespace shell {
namespace {

constexpr std::string_view login_path = "/api/v1/auth/tradovate/login";
constexpr std::string_view token_path = "/api/v1/auth/tradovate/token";

// A new client for every call, so that nothing carries over between calls.
http::Result get(std::string url) {
    // A fresh client per call with the usual defaults, redirects included.
    auto client = http::make_client(http::ClientOptions{.follow_redirects = true});
    if (!client) return std::unexpected(client.error());
    http::Request request;
    request.url = std::move(url);
    return (*client)->send(request);
}

const std::string* string_member(const json::Value& body, std::string_view key) {
    const json::Value* member = body.find(key);
    return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

}  // namespace

std::expected<std::string, std::string> oauth_begin(std::string_view backend) {
    auto response = get(std::string(backend) + std::string(login_path));
    if (!response) return std::unexpected("login request: " + response.error());
    auto body = json::parse(response->body);
    if (!body) return std::unexpected("login decode: " + body.error().text());
    const std::string* state = string_member(*body, "state");
    if (state == nullptr) return std::unexpected("login response missing state");
    const std::string* authorize_url = string_member(*body, "authorize_url");
    if (authorize_url == nullptr) return std::unexpected("login response missing authorize_url");
    if (auto opened = open_in_browser(*authorize_url); !opened) return std::unexpected(opened.error());
    return *state;
}

std::expected<json::Value, std::string> oauth_poll(std::string_view backend, std::string_view state) {
    auto response = get(std::string(backend) + std::string(token_path) + "?state=" + form_urlencode(state));
    if (!response) return std::unexpected("token poll: " + response.error());
    if (response->status == 202) return json::Value{};
    if (response->status < 200 || response->status > 299) {
        return std::unexpected("token poll -> " + http::status_text(response->status));
    }
    auto body = json::parse(response->body);
    if (!body) return std::unexpected("token decode: " + body.error().text());
    return std::move(*body);
}

}  // namespace shell
