#pragma once
// The broker's REST calls: the session's access token, JSON GET and POST with
// the bearer header, and the one text that every failed call becomes.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "json/value.hpp"
#include "state/session_records.hpp"

namespace vb {

// A text on failure, ready for the feed's error or a log line.
template <class T>
using BrokerResult = std::expected<T, std::string>;

// The overall time limit of every broker request.
inline constexpr std::chrono::seconds broker_request_timeout{15};

// The most a broker answer may carry: a busy day's fill list (thousands of
// fills) with room to spare. A longer answer fails its call.
inline constexpr std::size_t broker_answer_limit = std::size_t{2} << 20;

// A broker session's client: the time limit above, or default settings when
// that cannot be built. None only when no client can be built at all.
std::expected<std::unique_ptr<http::Client>, std::string> make_broker_client();

// A password session's last access token and until when it is reused.
struct AccessTokenCache {
    std::optional<std::string> token;
    std::chrono::steady_clock::time_point expires_at{};
};

// How long a token from the broker is reused.
inline constexpr std::chrono::seconds access_token_lifetime{4200};

// The session's access token. An OAuth session's own token ("oauth token
// missing" when empty; the cache is not used). A password session's cached
// token while it lasts, else a new one from the broker, cached for 70 minutes.
BrokerResult<std::string> request_access_token(http::Client& client, const Auth& auth, AccessTokenCache& cache);

// GET with the bearer header; the decoded body of a 2xx answer.
BrokerResult<json::Value> broker_get_json(http::Client& client, const std::string& url, std::string_view token);

// POST of `body` (compact JSON) with the bearer header; the decoded body of a
// 2xx answer.
BrokerResult<json::Value> broker_post_json(http::Client& client, const std::string& url, std::string_view token,
                                           const json::Value& body);

// What `answer` to `request` makes of a JSON call: the decoded body of a 2xx
// answer, else the failure text of the calls above.
BrokerResult<json::Value> broker_json_answer(std::string_view method, const http::Request& request, const http::Result& answer);

// "{METHOD} {url} -> {status} {reason}: {snippet}", the snippet being at most
// 200 characters of the trimmed body; without ": {snippet}" when it is empty.
std::string broker_failure_text(std::string_view method, std::string_view url, const http::Response& response);

// The requests behind the calls above, for callers with texts of their own;
// their answers may carry `broker_answer_limit`.
http::Request broker_get_request(const std::string& url, std::string_view token);
http::Request broker_post_request(const std::string& url, std::string_view token, const json::Value& body);

using http::is_success;

}  // namespace vb
