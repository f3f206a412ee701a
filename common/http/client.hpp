#pragma once
// A small blocking HTTP(S) client. Certificates are checked against the
// system's trust store and the proxy settings of the environment apply. No
// user-agent is sent; redirects are followed only when asked for. Each client serves one
// caller at a time; run it off the async runtime (it blocks).

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Receives an answer's body piece by piece; an error text ends the transfer,
// which then fails with that text.
using BodySink = std::function<std::optional<std::string>(std::string_view piece)>;

// The body limit of a request that does not set its own. Callers fit the
// limit to what the answer carries, so that no peer can fill the memory.
inline constexpr std::size_t default_body_limit = std::size_t{1} << 20;

// The most header bytes an answer may have.
inline constexpr std::size_t header_limit = std::size_t{256} << 10;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    // Sent when not empty, or always for methods other than GET and HEAD.
    std::string body;
    // The most body bytes the answer may have; a longer answer fails the
    // request with `body_limit_text`, whatever its status.
    std::size_t body_limit = default_body_limit;
    // When set, the body goes here instead of into `Response::body`.
    BodySink body_sink{};
};

// "the answer's body is larger than 1048576 bytes".
std::string body_limit_text(std::size_t limit);

struct Response {
    int status = 0;
    // Header lines of the final answer in the order received, names as sent.
    Headers headers;
    std::string body;

    // The first header of that name (ASCII case-insensitive), or none.
    std::optional<std::string_view> header(std::string_view name) const;
};

// A transport failure (not sent, no answer, time limit): the display text.
using Result = std::expected<Response, std::string>;

struct ClientOptions {
    // Limit of one whole request, from sending to the end of the answer;
    // zero means no limit.
    std::chrono::milliseconds timeout{0};
    // Fail when the connection cannot be made, or the answer moves slower
    // than `stall_rate` bytes a second, for this long; zero means no limit.
    // Unlike `timeout` it never cuts off a transfer that keeps that pace,
    // however long it takes.
    std::chrono::seconds stall_limit{0};
    std::size_t stall_rate = 1;
    // Follow up to ten redirects (http and https only); the answer is the
    // last one's.
    bool follow_redirects = false;
};

class Client {
public:
    virtual ~Client() = default;
    // Sends the request and reads the whole answer, whatever its status.
    virtual Result send(const Request& request) = 0;
};

// The platform's client (libcurl, or WinHTTP on Windows), or the reason it
// cannot be built.
std::expected<std::unique_ptr<Client>, std::string> make_client(ClientOptions options);

// True for a status of 200 to 299.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status code, or none.
std::optional<std::string_view> reason_phrase(int status);

// "404 Not Found"; "<unknown status code>" stands for a phrase the code lacks.
std::string status_text(int status);

}  // namespace http
