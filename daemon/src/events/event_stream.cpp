/*
 * Keeps one event stream open per signed-in session, in an endless coroutine loop. Each round asks
 * for the cloud context, catches up connections, rules and lock in that order, then reads the
 * stream until it ends. The stream text is cut into lines, and a line that names a kind starts the
 * matching fetch, so event contents never carry the new state themselves. How the stream ended
 * decides whether the next round starts at once or after the growing delay.
 */
#include "events/event_stream.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "cloud/cloud_context.hpp"
#include "cloud_lock/cloud_intervals.hpp"
#include "cloud_lock/lock_event.hpp"
#include "device_sync/connection_sync.hpp"
#include "events/event_lines.hpp"
#include "http/stream.hpp"
#include "rules_sync/rules_sync.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

constexpr std::chrono::seconds signed_out_wait{5};
constexpr std::chrono::seconds first_reconnect_delay{3};
constexpr std::chrono::seconds longest_reconnect_delay{60};
constexpr std::chrono::seconds chunk_wait{60};
// The longest unfinished line kept: a body that sends no line feed ends its
// connection instead of growing without bound.
constexpr std::size_t longest_line = 1 << 20;

// The timer is held by reference across the wait, so it must outlive this coroutine; setting a new
// expiry also cancels any wait still pending on it.
asio::awaitable<void> sleep_for(asio::steady_timer& timer, std::chrono::milliseconds duration) {
    timer.expires_after(duration);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> act_on(const DaemonContext& context, const std::string& kind) {
    if (kind == "lock") {
        co_await apply_cloud_lock_event(context);
    } else if (kind == "rules") {
        co_await pull_rules(context);
    } else if (kind == "connections") {
        co_await hydrate_connections(context);
    } else {
        // An unknown kind is only logged, so the stream stays open when the cloud sends kinds this
        // build has no fetch for.
        fmt::print(stderr, "[events] ignoring unknown event kind: {}\n", kind);
    }
}

// Reads one stream to its end, acting on each event before reading on.
// None when the cloud ended it cleanly, else the reason it ended.
asio::awaitable<std::optional<std::string>> read_stream(const DaemonContext& context, const CloudContext& cloud) {
    http::Request request;
    request.url = cloud.base + "/events";
    request.headers = {{"Authorization", "Bearer " + cloud.jwt}, {"Accept", "text/event-stream"}};
    auto opened = http::open_stream(request);
    if (!opened) co_return opened.error();
    const std::unique_ptr<http::BodyStream> stream = std::move(*opened);
    const auto wait = cloud_interval(chunk_wait);
    EventLineSplitter splitter(longest_line);
    while (true) {
        // The read blocks, so it is handed to run_blocking and awaited; the lambda's references
        // stay valid because the suspended coroutine's frame keeps the stream and the wait.
        const http::StreamRead piece = co_await run_blocking([&] { return stream->next(wait); });
        if (!piece) co_return piece.error();
        switch (piece->kind) {
            case http::StreamPiece::Kind::head:
                if (!http::is_success(piece->status)) co_return "status " + http::status_text(piece->status);
                // This goes on with the while loop to the next piece, whereas the break under data
                // leaves only the switch and reaches the splitter.
                continue;
            case http::StreamPiece::Kind::timeout:
                co_return std::string("read timeout (no heartbeat)");
            case http::StreamPiece::Kind::end:
                co_return std::nullopt;
            case http::StreamPiece::Kind::data:
                break;
        }
        const EventLineSplitter::Split split = splitter.push(piece->data);
        for (const std::string& line : split.lines) {
            if (const auto kind = event_kind(line)) co_await act_on(context, *kind);
        }
        // Checked after the loop, so complete lines that came in the same piece are still acted on
        // before the connection is given up.
        if (split.overflow) co_return fmt::format("event line longer than {} bytes", longest_line);
    }
}

}  // namespace

asio::awaitable<void> events_task(DaemonContext context) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::chrono::seconds delay = first_reconnect_delay;
    while (true) {
        // Asked again each round, so a reconnect uses the current base and token, and a sign-out
        // is noticed once the open stream ends.
        const auto cloud = protection_cloud_context(context);
        if (!cloud) {
            co_await sleep_for(timer, cloud_interval(signed_out_wait));
            continue;
        }
        co_await hydrate_connections(context);
        co_await pull_rules(context);
        co_await apply_cloud_lock_event(context);
        const auto ended = co_await read_stream(context, *cloud);
        if (!ended) {
            delay = first_reconnect_delay;
            // A clean end skips the sleep: the next round catches up and reconnects immediately.
            continue;
        }
        fmt::print(stderr, "[events] stream ended: {}; reconnecting in {}s\n", *ended, delay.count());
        co_await sleep_for(timer, cloud_interval(delay));
        // Doubled after the sleep, so failures in a row wait 3, 6, 12, 24, 48 and then 60 seconds,
        // before cloud_interval is applied.
        delay = std::min(delay * 2, longest_reconnect_delay);
    }
}

}  // namespace vb
