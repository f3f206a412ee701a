#pragma once
// A small blocking HTTP(S) client. Certificates are checked against the
// system's trust store and the proxy settings of the environment apply. No
// user-agent is sent; redirects are followed only when asked for. Each client serves one
// caller at a time; run it off the async runtime (it blocks).

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    // Sent when not empty, or always for methods other than GET and HEAD.
    std::string body;
};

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
    // Fail when the connection cannot be made, or no byte of the answer
    // arrives, for this long; zero means no limit. Unlike `timeout` it never
    // cuts off a transfer that keeps moving, however long it takes.
    std::chrono::seconds stall_limit{0};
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

// A libcurl client, or the reason it cannot be built.
std::expected<std::unique_ptr<Client>, std::string> make_client(ClientOptions options);

// True for a status of 200 to 299.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status code, or none.
std::optional<std::string_view> reason_phrase(int status);

// "404 Not Found"; "<unknown status code>" stands for a phrase the code lacks.
std::string status_text(int status);

}  // namespace http
