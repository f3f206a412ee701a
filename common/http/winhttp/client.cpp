/*
 * Sends a request over WinHTTP by driving an exchange step by step on the caller's thread. After
 * the head and after each piece of data, send asks for the next read and waits again, until the
 * end step returns the Response. Time limits are kept here in the loop: each wait ends at the
 * deadline or the next stall check, whichever is earlier, and both are tested after each turn that
 * does not return. The session belongs to the client and serves all its sends, while the exchange
 * lives for one.
 */
#include "http/client.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "http/answer.hpp"
#include "http/winhttp/exchange.hpp"
#include "http/winhttp/session.hpp"
#include "http/winhttp/stall_watch.hpp"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's default when no connect limit is set.
constexpr std::chrono::milliseconds default_connect_limit{300'000};

// The duration is cut to whole milliseconds, and the bytes include the size of the head.
std::string timeout_text(Clock::duration took, std::size_t received) {
    return "Operation timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
           " milliseconds with " + std::to_string(received) + " bytes received";
}

std::string stall_text(const ClientOptions& options) {
    return "Operation too slow. Less than " + std::to_string(options.stall_rate) + " bytes/sec transferred the last " +
           std::to_string(options.stall_limit.count()) + " seconds";
}

// A body announced longer than the limit fails before any of it is read.
bool announced_past(const Response& response, std::size_t limit) {
    const auto length = response.header("Content-Length");
    if (!length) return false;
    // The whole value must be a number: "12abc" does not count as an announcement. A number too
    // large for size_t is past any limit. With a limit of 1048576, an announced 1048576 passes and
    // 1048577 fails.
    std::size_t announced = 0;
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
    if (error == std::errc::result_out_of_range) return true;
    return error == std::errc{} && end == length->data() + length->size() && announced > limit;
}

class WinHttpClient final : public Client {
public:
    WinHttpClient(detail::Handle session, ClientOptions options) : session_(std::move(session)), options_(options) {}

    Result send(const Request& request) override {
        const auto start = Clock::now();
        // Without a timeout the deadline is the clock's last point, so the comparisons below need
        // no special case.
        const auto deadline = options_.timeout.count() > 0 ? start + options_.timeout : Clock::time_point::max();
        std::optional<detail::StallWatch> stall;
        detail::ExchangeOptions exchange_options{default_connect_limit, options_.follow_redirects};
        if (options_.stall_limit.count() > 0) {
            stall.emplace(options_.stall_limit, options_.stall_rate, start);
            // The stall limit also bounds connecting, in place of the default.
            exchange_options.connect_limit = options_.stall_limit;
        }
        auto exchange = detail::Exchange::start(session_.get(), request, exchange_options);
        if (!exchange) return std::unexpected(std::move(exchange.error()));

        Response response;
        detail::BodyIntake body(request, response);
        std::size_t received = 0;
        // Each turn takes one completed step, or wakes at the deadline or
        // when the transfer could have stalled.
        while (true) {
            // Without a stall watch only the deadline can end the wait early.
            const auto until = stall ? std::min(deadline, stall->next_check()) : deadline;
            auto step = (*exchange)->wait(until);
            if (!step) return std::unexpected(std::move(step.error()));
            // Read after the wait, so that the checks below include the time it took.
            const auto now = Clock::now();
            std::size_t arrived = 0;
            switch (step->kind) {
                // Nothing has completed, so no new read is asked for; the turn just goes on to the
                // time checks.
                case detail::Exchange::Step::Kind::waiting:
                    break;
                case detail::Exchange::Step::Kind::head: {
                    auto head = (*exchange)->head();
                    if (!head) return std::unexpected(std::move(head.error()));
                    response.status = head->status;
                    response.headers = std::move(head->headers);
                    // Has to come before the first read, so that a body announced as too long is
                    // not fetched.
                    if (announced_past(response, request.body_limit)) {
                        return std::unexpected(body_limit_text(request.body_limit));
                    }
                    // The head counts as progress for the stall watch, too.
                    arrived = head->size;
                    (*exchange)->read();
                    break;
                }
                case detail::Exchange::Step::Kind::data:
                    // A refused piece ends the request before another read is asked for.
                    if (auto failure = body.take(step->data)) return std::unexpected(std::move(*failure));
                    arrived = step->data.size();
                    (*exchange)->read();
                    break;
                case detail::Exchange::Step::Kind::end:
                    // Returns ahead of the time checks, so an answer that is complete is delivered
                    // even if the deadline has just passed.
                    return response;
            }
            received += arrived;
            // Tested before the stall, so the timeout text wins when both limits are reached in
            // one turn.
            if (now >= deadline) return std::unexpected(timeout_text(now - start, received));
            if (stall) {
                // The turn's bytes are recorded first so that they count in the stall test that
                // follows.
                if (arrived > 0) stall->arrived(arrived, now);
                if (stall->stalled(now)) return std::unexpected(stall_text(options_));
            }
        }
    }

private:
    detail::Handle session_;
    ClientOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<Client>, std::string> make_client(ClientOptions options) {
    auto session = detail::open_session();
    // Without a session no client is made, and the caller gets the reason.
    if (!session) return std::unexpected(std::move(session.error()));
    return std::make_unique<WinHttpClient>(std::move(*session), options);
}

}  // namespace http
