#include "ipc/pipe_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/core.h>

#include "ipc/dispatch.hpp"
#include "ipc/frame.hpp"
#include "ipc/frame_inbox.hpp"
#include "ipc/ipc_token.hpp"
#include "ipc/log_throttle.hpp"
#include "ipc/pipe_acceptor.hpp"
#include "ipc/pipe_name.hpp"
#include "ipc/pipe_places.hpp"
#include "ipc/retry_backoff.hpp"
#include "pal/installed_app.hpp"
#include "pal/pipe_server.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

using Clock = std::chrono::steady_clock;

// A connection that has not completed a request frame this long after it
// connected or after its last reply (or whose client does not take a reply
// for this long) is closed, so idle clients cannot hold every place.
constexpr auto frame_time_limit = std::chrono::seconds(30);
constexpr auto sweep_interval = std::chrono::seconds(1);
// At most this many clients at once, and never more than a quarter of the
// process's descriptors, so the service's own files always find one.
constexpr std::size_t most_connections = 256;
// When every place is taken, a new client takes the place of another (see
// PipePlaces). A given-up client holds its descriptor until its loop has
// closed it, after the request it may be answering: while this many are
// still open, new clients wait, checked at the pause's pace, so that a flood
// of them never opens more.
constexpr std::size_t most_giving_up = 8;
constexpr auto give_up_pause = std::chrono::milliseconds(1);
// Accepting stops this long when the process is out of descriptors.
constexpr auto accept_pause = std::chrono::milliseconds(100);
// A refusal that repeats is logged at most once per interval.
constexpr auto refusal_log_interval = std::chrono::seconds(10);
// Accepts in a row before other work on the accept loop's thread gets a turn.
constexpr int accept_burst = 64;
// Each client has an event loop of its own while there are at most this
// many; beyond, clients share the loops. A loop answers its clients one at a
// time, so clients that share one wait for each other's replies: with 64
// clients on one loop per processor, pings went at 0.6 of the rate one
// thread per client gives. The bound keeps a flood of clients from starting
// a thread each; and as each loop holds descriptors of its own (three on
// Linux), never more loops than a sixteenth of the process's descriptors,
// so that with the clients' quarter the service's own files always find one.
constexpr std::size_t most_event_loops = 64;
constexpr std::size_t descriptors_per_loop = 16;

// Made on the accept loop's thread; its stream is touched only on its event
// loop's thread.
struct Connection : PipePlace {
    Connection(const asio::any_io_executor& executor, Caller c) : PipePlace(c.process), caller(c), stream(executor) {}

    const Caller caller;
    PipeStream stream;
    // The next frame must be complete by then; the greatest time point while
    // a request is being answered.
    Clock::time_point deadline = Clock::now() + frame_time_limit;
    bool timed_out = false;
};

// The connections one event loop owns. Touched only on that loop's thread,
// but for the count of its clients.
struct LoopShare {
    explicit LoopShare(asio::any_io_executor e) : executor(std::move(e)) {}

    asio::any_io_executor executor;
    std::unordered_set<Connection*> open;
    // The sweep of overdue connections runs only while the loop has any, so
    // an idle service's loops do not wake.
    bool sweeping = false;
    // Clients handed to this loop and not yet ended: counted up by the accept
    // loop, down by this loop.
    std::atomic<std::size_t> clients{0};
};

// Every loop's share. The table is read and grown only on the accept loop's
// thread; each loop's thread holds its own share and no other.
struct Connections {
    explicit Connections(EventLoops& threads) : loop_threads(threads), installed_app(pal::installed_app_executable()) {
        for (std::size_t i = 0; i < threads.size(); ++i) {
            loops.push_back(std::make_unique<LoopShare>(threads.executor(i)));
        }
    }

    // The loop for the next client: one without clients, else a new one
    // while there are fewer than the most, else the one with the fewest.
    LoopShare& place() {
        LoopShare* fewest = loops.front().get();
        for (const auto& loop : loops) {
            if (loop->clients.load(std::memory_order_relaxed) < fewest->clients.load(std::memory_order_relaxed)) {
                fewest = loop.get();
            }
        }
        // Read each time: the limit may be changed while the service runs.
        const std::size_t most = std::min(most_event_loops, pal::descriptor_limit() / descriptors_per_loop);
        if (fewest->clients.load(std::memory_order_relaxed) == 0 || loops.size() >= most) return *fewest;
        try {
            loop_threads.add();
        } catch (const std::system_error&) {
            // No thread to be had now: the client shares a loop.
            return *fewest;
        }
        loops.push_back(std::make_unique<LoopShare>(loop_threads.executor(loop_threads.size() - 1)));
        return *loops.back();
    }

    // Who a client is: its process, and whether that is the installed app
    // run by the signed-in desktop user.
    Caller caller_of(pal::NativeHandle client) const {
        // The program a process runs is no proof of who runs it: any user
        // may start the app's file with code of their own loaded.
        const bool app = installed_app && pal::pipe_client_runs(client, *installed_app) &&
                         pal::pipe_client_is_desktop_user(client);
        return Caller{pal::pipe_client_process(client), app};
    }

    EventLoops& loop_threads;
    // Read once: an installation or update restarts the service.
    const std::optional<std::filesystem::path> installed_app;
    std::vector<std::unique_ptr<LoopShare>> loops;
    std::atomic<std::size_t> open{0};
    PipePlaces places;
};

// Closes, once a second, the connections of one loop that have run out of
// time; ends when the loop has none left. `all` owns `share`.
asio::awaitable<void> sweep_overdue([[maybe_unused]] std::shared_ptr<Connections> all, LoopShare& share) {
    asio::steady_timer ticks(share.executor);
    while (!share.open.empty()) {
        ticks.expires_after(sweep_interval);
        co_await ticks.async_wait(asio::use_awaitable);
        const auto now = Clock::now();
        for (Connection* connection : share.open) {
            if (connection->deadline > now || connection->timed_out) continue;
            connection->timed_out = true;
            asio::error_code ignored;
            connection->stream.cancel(ignored);
        }
    }
    share.sweeping = false;
}

// Writes what the stream takes at once of the reply frame, its length and
// body gathered into one write: all of it when the client's side has room
// (the usual case). The bytes written; none on an error.
std::size_t write_reply_at_once(Connection& connection, std::string_view body, asio::error_code& error) {
    const ipc::LengthPrefix prefix = ipc::encode_length(static_cast<std::uint32_t>(body.size()));
    const std::array parts{asio::const_buffer(asio::buffer(prefix)), asio::const_buffer(asio::buffer(body))};
    return write_without_waiting(connection.stream, parts, error);
}

// Writes the rest of the reply frame after the `written` bytes that went at
// once, as the client takes it. False when the client is gone or out of time.
asio::awaitable<bool> write_reply_rest(Connection& connection, std::string_view body, std::size_t written) {
    const ipc::LengthPrefix prefix = ipc::encode_length(static_cast<std::uint32_t>(body.size()));
    const std::array parts{asio::const_buffer(asio::buffer(prefix)), asio::const_buffer(asio::buffer(body))};
    const std::array rest = written < prefix.size()
                                ? std::array{parts[0] + written, parts[1]}
                                : std::array{asio::const_buffer(), parts[1] + (written - prefix.size())};
    asio::error_code error;
    co_await asio::async_write(connection.stream, rest, asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

// Why reading stopped: a line for the log, or none for a normal end.
void log_read_end(const asio::error_code& error, const Connection& connection, const FrameInbox& inbox) {
    if (connection.timed_out) {
        if (inbox.holds_bytes()) fmt::print(stderr, "[ipc] read error: frame not completed within 30 s\n");
        return;
    }
    if (error == asio::error::operation_aborted) return;
    if (pipe_client_gone(error) && !inbox.inside_body()) return;
    fmt::print(stderr, "[ipc] read error: {}\n", error.message());
}

asio::awaitable<void> serve_pipe_connection(std::shared_ptr<Connections> all, LoopShare& share,
                                            std::shared_ptr<Connection> held, pal::NativeHandle client,
                                            DaemonContext context) {
    Connection& connection = *held;
    struct Leave {
        Connections& all;
        LoopShare& share;
        Connection& connection;
        ~Leave() {
            all.places.remove(connection);
            share.open.erase(&connection);
            share.clients.fetch_sub(1, std::memory_order_relaxed);
            all.open.fetch_sub(1, std::memory_order_relaxed);
        }
    } leave{*all, share, connection};

    asio::error_code error;
    assign_pipe_client(connection.stream, client, error);
    if (error) {
        pal::close_pipe_client(client);
        co_return;
    }
    share.open.insert(&connection);
    if (!share.sweeping) {
        share.sweeping = true;
        asio::co_spawn(share.executor, sweep_overdue(all, share), asio::detached);
    }
    FrameInbox inbox;
    // The text of a reply other than a pong while it is written.
    std::string written_reply;
    for (;;) {
        auto frame = inbox.take_frame();
        if (!frame) {
            fmt::print(stderr, "[ipc] read error: {}\n", frame.error());
            co_return;
        }
        if (!*frame) {
            // Its place went to a new client: the close may have come while
            // no read was waiting to be cut.
            if (connection.given_up()) co_return;
            const std::span<char> room = inbox.room();
            const std::size_t size = co_await connection.stream.async_read_some(
                asio::buffer(room.data(), room.size()), asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                log_read_end(error, connection, inbox);
                co_return;
            }
            inbox.received(size);
            continue;
        }
        // A request that needs no waiting is answered here on this thread,
        // the others by their handlers, with no time limit meanwhile. A
        // place given up meanwhile ends once the request is answered.
        if (!connection.begin_request()) co_return;
        std::string_view reply;
        if ((*frame)->size() < large_frame) {
            auto taken = answer_without_waiting(**frame);
            if (const auto* at_once = std::get_if<AppResponse>(&taken)) {
                reply = app_response_text(*at_once, written_reply);
            } else {
                connection.deadline = Clock::time_point::max();
                reply = app_response_text(
                    co_await dispatch_read_request(context, std::move(std::get<ReadRequest>(taken)), connection.caller),
                    written_reply);
            }
        } else {
            connection.deadline = Clock::time_point::max();
            reply = app_response_text(co_await dispatch_app_request(context, std::string(**frame), connection.caller),
                                        written_reply);
        }
        connection.end_request();
        connection.deadline = Clock::now() + frame_time_limit;
        const std::size_t written = write_reply_at_once(connection, reply, error);
        if (error) co_return;
        if (written < ipc::length_prefix_size + reply.size() && !co_await write_reply_rest(connection, reply, written)) {
            co_return;
        }
    }
}

// Closes a connection (see PipePlaces), on its own loop: at once when it
// waits for a request, after its reply when it is answering one. False when
// every connection is given up already.
bool give_up_one(const std::shared_ptr<Connections>& all) {
    auto given_up = std::static_pointer_cast<Connection>(all->places.give_up_one());
    if (!given_up) return false;
    asio::post(given_up->stream.get_executor(), [given_up] {
        asio::error_code ignored;
        given_up->stream.cancel(ignored);
    });
    return true;
}

struct AdmitLogs {
    LogThrottle refusals{refusal_log_interval};
    LogThrottle give_ups{refusal_log_interval};
};

// Waits while the most given-up connections are still open. False when the
// task is aborted meanwhile.
asio::awaitable<bool> wait_for_give_ups(const Connections& all, asio::steady_timer& pause) {
    while (all.places.giving_up() >= most_giving_up) {
        asio::error_code error;
        pause.expires_after(give_up_pause);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted) co_return false;
    }
    co_return true;
}

// Hands the client to the next event loop. When every place is taken,
// another client gives its place up; when every place is given up already,
// the new one is closed.
void admit(const std::shared_ptr<Connections>& all, pal::NativeHandle client, AdmitLogs& logs,
           const DaemonContext& context) {
    const std::size_t giving_up = all->places.giving_up();
    const std::size_t open = all->open.load(std::memory_order_relaxed);
    const std::size_t held = open > giving_up ? open - giving_up : 0;
    // Read each time: the limit may be changed while the service runs.
    if (held >= std::min(most_connections, pal::descriptor_limit() / 4)) {
        if (!give_up_one(all)) {
            pal::close_pipe_client(client);
            if (logs.refusals.due()) {
                fmt::print(stderr, "[ipc] connection refused: {} clients connected, the most served at once\n", open);
            }
            return;
        }
        if (logs.give_ups.due()) {
            fmt::print(stderr,
                       "[ipc] {} clients connected, the most served at once: the client holding the most gave one up\n",
                       open);
        }
    }
    all->open.fetch_add(1, std::memory_order_relaxed);
    LoopShare& share = all->place();
    share.clients.fetch_add(1, std::memory_order_relaxed);
    auto connection = std::make_shared<Connection>(share.executor, all->caller_of(client));
    all->places.add(connection);
    asio::co_spawn(share.executor, serve_pipe_connection(all, share, std::move(connection), client, context),
                   asio::detached);
}

// Takes the pipe: its first instance, or the listening socket. While another
// process holds the name, or nothing can be made, it says so once for each
// new cause and tries again after each back-off step, never serving beside
// another server; false when the task is aborted meanwhile.
asio::awaitable<bool> start_listening(PipeAcceptor& acceptor, const asio::any_io_executor& executor) {
    RetryBackoff backoff(executor);
    std::error_code reported;
    for (;;) {
        const std::error_code error = acceptor.listen();
        if (!error) {
            fmt::print(stderr, "[ipc] listening on {}\n", ipc::pipe_name);
            co_return true;
        }
        if (error != reported) {
            reported = error;
            if (error == std::errc::address_in_use) {
                fmt::print(stderr, "[ipc] pipe name {} is held by another process; retrying\n", ipc::pipe_name);
            } else {
                fmt::print(stderr, "[ipc] failed to create pipe instance: {}\n", error.message());
            }
        }
        if (!co_await backoff.wait()) co_return false;
    }
}

}  // namespace

asio::awaitable<void> pipe_server_task(DaemonContext context) {
    init_ipc_token();
    const auto executor = co_await asio::this_coro::executor;
    PipeAcceptor acceptor(executor);
    if (!co_await start_listening(acceptor, executor)) co_return;
    const auto all = std::make_shared<Connections>(event_loops());
    asio::steady_timer pause(executor);
    LogThrottle connect_errors(refusal_log_interval);
    AdmitLogs admit_logs;
    int burst = 0;
    for (;;) {
        auto client = co_await acceptor.accept();
        if (client) {
            if (!co_await wait_for_give_ups(*all, pause)) {
                pal::close_pipe_client(*client);
                co_return;
            }
            admit(all, *client, admit_logs, context);
            if (++burst < accept_burst) continue;
            burst = 0;
            co_await asio::post(executor, asio::use_awaitable);
            continue;
        }
        burst = 0;
        if (client.error().kind == AcceptFailure::Kind::aborted) co_return;
        if (connect_errors.due()) fmt::print(stderr, "[ipc] connect error: {}\n", client.error().code.message());
        // Out of descriptors (or any other failure): wait rather than spin.
        asio::error_code error;
        pause.expires_after(accept_pause);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted) co_return;
    }
}

}  // namespace vb
