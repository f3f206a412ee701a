/*
 * Builds the broker's HTTP requests, sends them and reduces each outcome to a decoded JSON value
 * or one error text. A caller makes a client, obtains a token with it, then passes both to the GET
 * and POST calls, which run through a shared send-and-judge step. The token request goes its own
 * way, because a refusal there can carry the broker's own wording. The only state kept between
 * calls is the token cache, which the caller owns.
 */
#include "text/unicode.hpp"
#include "broker_api/rest_client.hpp"

#include "broker_api/body_text.hpp"
#include "broker_api/broker_hosts.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "pal/clock.hpp"
#include "state/rule_keys.hpp"

namespace vb {
namespace {

struct AuthResponse {
    std::string access_token;
};

// The token request's body: the credentials under the broker's own names.
struct AccessTokenRequest {
    std::string name, password, app_id, app_version;
    std::int64_t cid = 0;
    std::string sec, device_id;
};

constexpr std::size_t snippet_characters = 200;

// The first `count` UTF-8 characters of `text`.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so the cut never
        // splits a character. A two-byte "é" moves `i` by 2 but counts once.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// Shared by the token request and the bearer POSTs. It adds no Authorization header, since the
// token request has no token to send yet.
http::Request json_post(const std::string& url, const json::Value& body, json::KeyOrder order) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.body_limit = broker_answer_limit;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::write(body, json::Layout::compact, order);
    return request;
}

BrokerResult<json::Value> json_call(http::Client& client, std::string_view method, const http::Request& request) {
    return broker_json_answer(method, request, client.send(request));
}

}  // namespace
}  // namespace vb

// The record descriptions must be declared before the functions below that convert these types,
// hence the namespace is closed here and opened again after them.
template <>
struct json::Record<vb::AccessTokenRequest> {
    using R = vb::AccessTokenRequest;
    static constexpr std::string_view name = "AccessTokenRequest";
    static constexpr auto members = std::tuple{
        json::required("name", &R::name),     json::required("password", &R::password),
        json::required("appId", &R::app_id),  json::required("appVersion", &R::app_version),
        json::required("cid", &R::cid),       json::required("sec", &R::sec),
        json::required("deviceId", &R::device_id),
    };
};

template <>
struct json::Record<vb::AuthResponse> {
    static constexpr std::string_view name = "AuthResponse";
    static constexpr auto members = std::tuple{json::required("accessToken", &vb::AuthResponse::access_token)};
};

namespace vb {

std::expected<std::unique_ptr<http::Client>, std::string> make_broker_client() {
    // A failure here is not reported: the client with default settings is tried instead, and its
    // error is the one the caller sees.
    auto client = http::make_client({.timeout = broker_request_timeout});
    if (client) return client;
    return http::make_client({});
}

http::Request broker_get_request(const std::string& url, std::string_view token) {
    http::Request request;
    // The method is left at the request type's default; the "GET" that callers pass along is used
    // for the error texts.
    request.url = url;
    request.body_limit = broker_answer_limit;
    request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    return request;
}

http::Request broker_post_request(const std::string& url, std::string_view token, const json::Value& body) {
    // Bodies built as value trees go out with their keys in ascending order.
    http::Request request = json_post(url, body, json::KeyOrder::ascending);
    // Inserted at the front, so Authorization precedes the Content-Type that `json_post` already
    // added.
    request.headers.emplace(request.headers.begin(), "Authorization", "Bearer " + std::string(token));
    return request;
}

BrokerResult<json::Value> broker_get_json(http::Client& client, const std::string& url, std::string_view token) {
    return json_call(client, "GET", broker_get_request(url, token));
}

BrokerResult<json::Value> broker_post_json(http::Client& client, const std::string& url, std::string_view token,
                                           const json::Value& body) {
    return json_call(client, "POST", broker_post_request(url, token, body));
}

BrokerResult<json::Value> broker_json_answer(std::string_view method, const http::Request& request, const http::Result& answer) {
    if (!answer) return std::unexpected(std::string(method) + " " + request.url + ": " + answer.error());
    // The status is judged before parsing, so an error page that is not JSON is reported with its
    // status and a snippet, not as a decode error.
    if (!is_success(answer->status)) return std::unexpected(broker_failure_text(method, request.url, *answer));
    auto value = json::parse(answer->body);
    if (!value) return std::unexpected(std::string(method) + " " + request.url + " decode: " + value.error().text());
    return std::move(*value);
}

std::string broker_failure_text(std::string_view method, std::string_view url, const http::Response& response) {
    // Must stay a named local: `snippet` is a view into it and is read until the text is built.
    const std::string text = body_text(response);
    const std::string_view snippet = first_characters(text::trim_unicode(text), snippet_characters);
    std::string out = std::string(method) + " " + std::string(url) + " -> " + http::status_text(response.status);
    if (!snippet.empty()) out += ": " + std::string(snippet);
    return out;
}

// The cache does not record whose token it holds, so each session needs its own. Nothing here
// locks it, so calls sharing one must not overlap. A failed renewal leaves the cache as it was,
// and the expired token in it is still not reused.
BrokerResult<std::string> request_access_token(http::Client& client, const Auth& auth, AccessTokenCache& cache) {
    if (const auto* oauth = std::get_if<OAuthAuth>(&auth)) {
        if (oauth->access_token.empty()) return std::unexpected(std::string("oauth token missing"));
        return oauth->access_token;
    }
    // The monotonic clock keeps the reuse period unaffected by changes to the system time.
    if (cache.token && pal::monotonic_now() < cache.expires_at) return *cache.token;

    const TradovateCreds& creds = std::get<PasswordAuth>(auth).creds;
    const AccessTokenRequest body{creds.name, creds.password, creds.app_id, creds.app_version, creds.cid, creds.sec, creds.device_id};
    const std::string url = broker_bases(creds.demo).rest + "/auth/accesstokenrequest";
    const auto answer = client.send(json_post(url, json::to_value(body), json::KeyOrder::as_held));
    if (!answer) return std::unexpected("auth request: " + answer.error());
    // The body is decoded before the status is looked at.
    const auto value = json::parse(answer->body);
    if (!value) return std::unexpected("auth decode: " + value.error().text());

    // Both conditions are needed: a 2xx answer without the key goes on to the refusal text below,
    // while one whose key holds the wrong type ends as "auth parse".
    if (is_success(answer->status) && value->find("accessToken") != nullptr) {
        auto parsed = json::from_value<AuthResponse>(*value);
        if (!parsed) return std::unexpected("auth parse: " + parsed.error().text());
        cache.token = parsed->access_token;
        // The period starts when the answer has been read, not when the request was sent: a token
        // read at second 100 is reused until second 4300.
        cache.expires_at = pal::monotonic_now() + access_token_lifetime;
        return parsed->access_token;
    }
    // Passed on without a prefix or status, so the user sees the broker's own words; the status
    // text is the fallback when there are none.
    if (const json::Value* refusal = value->find("errorText"); refusal != nullptr && refusal->is_string()) {
        return std::unexpected(refusal->as_string());
    }
    return std::unexpected("auth failed (status " + http::status_text(answer->status) + ")");
}

}  // namespace vb
