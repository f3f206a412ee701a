#pragma once
// One request and its answer in WinHTTP's asynchronous mode. WinHTTP
// completes each step on threads of its own; the caller waits for a step with
// a deadline of its own, so that no wait outlasts it, and asks for each piece
// of the body, so that an answer nobody reads waits in the socket instead of
// in memory.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "http/winhttp/session.hpp"

namespace http::detail {

struct Progress;

struct ExchangeOptions {
    // How long resolving the name and connecting may take.
    std::chrono::milliseconds connect_limit;
    bool follow_redirects = false;
};

// The final answer's status line and headers.
struct Head {
    int status = 0;
    Headers headers;
    // The size of the head as received, status line included.
    std::size_t size = 0;
};

class Exchange {
public:
    struct Step {
        enum class Kind {
            head,     // the head has arrived: `head()` reads it
            data,     // a piece of the body: `data`, valid until `read` is called again
            end,      // the body has ended
            waiting,  // the deadline passed first; the step is still under way
        };
        Kind kind = Kind::waiting;
        std::string_view data{};
    };

    // Sends the request on the session; the answer's head is then on its way.
    static std::expected<std::unique_ptr<Exchange>, std::string> start(HINTERNET session, const Request& request,
                                                                       const ExchangeOptions& options);

    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Waits until the step under way completes or `until` passes. A failed
    // step: its error text.
    std::expected<Step, std::string> wait(std::chrono::steady_clock::time_point until);

    // The head, after a `head` step; a head past the header limit fails.
    std::expected<Head, std::string> head() const;

    // Asks for the next piece of the body, after a `head` or a `data` step.
    void read();

private:
    Exchange(Handle connection, Handle request, std::shared_ptr<Progress> progress);

    Handle connection_;
    Handle request_;
    std::shared_ptr<Progress> progress_;
};

}  // namespace http::detail
