/*
 * Notices when a program on this machine tries to reach a redirected site, by listening on
 * loopback where the hosts file sends it. Each accepted connection gets its own thread, which
 * reads just enough to learn the host name, from a TLS ClientHello or an HTTP Host header, and
 * sends no reply. A host that the managed section redirects raises a counter under a mutex, and
 * attempt_status copies the counter out under the same mutex. The HTTPS listener is the essential
 * one: without it the hosts block is switched to a blackhole, while HTTP is optional.
 */
#include "text/unicode.hpp"
#include "attempts/attempt_detector.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "hosts/hosts_block.hpp"
#include "pal/loopback_listener.hpp"
#include "state/file_text.hpp"
#include "state/rule_keys.hpp"

namespace vb {
namespace {

constexpr std::uint64_t count_interval_ms = 30'000;
constexpr std::size_t buffer_limit = 16'384;
constexpr std::size_t read_chunk = 2'048;
// One limit for both listeners together, since they share the counter below.
constexpr int connection_limit = 32;

std::atomic<int> active_connections{0};
// Guards `attempt_state`, which connection threads write and attempt_status reads.
std::mutex attempt_mutex;
AttemptState attempt_state;
// A steady clock keeps the counting interval right when the wall clock is changed.
const auto detector_start = std::chrono::steady_clock::now();

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - detector_start).count());
}

// Reads bytes as unsigned numbers, with pairs in network order. It checks no bounds, so each
// reader must test the length first.
struct Bytes {
    std::string_view s;
    std::size_t n() const { return s.size(); }
    std::size_t at(std::size_t i) const { return static_cast<unsigned char>(s[i]); }
    std::size_t u16(std::size_t i) const { return at(i) << 8 | at(i + 1); }
};

// Walks a TLS ClientHello to the server name extension and gives none as soon as a length points
// outside the data. Each length read decides where the next field starts, so the tests must stay
// ahead of the reads.
std::optional<std::string> server_name(Bytes b) {
    const std::size_t n = b.n();
    if (n <= 8 || b.at(5) != 1) return std::nullopt;
    const std::size_t record_end = 5 + b.u16(3);
    if (n < record_end || n <= 43) return std::nullopt;
    // The session id's length follows 5 bytes of record header, 4 of handshake header, 2 of
    // version and 32 of random, which add up to 43.
    const std::size_t session = b.at(43);
    if (session + 45 >= n) return std::nullopt;
    // Skips the session id and the cipher suites. With a 32-byte session id the suites' length is
    // at 76 and their list starts at 78.
    std::size_t p = session + 46 + b.u16(session + 44);
    if (p >= n) return std::nullopt;
    // Skips the compression methods, which have a one-byte length.
    p = p + 1 + b.at(p);
    if (p + 1 >= n) return std::nullopt;
    // The extensions end where their own length says, but no later than the record.
    const std::size_t limit = std::min(record_end, p + 2 + b.u16(p));
    if (p + 6 > limit) return std::nullopt;
    p += 2;
    for (;;) {
        if (p + 3 >= n) return std::nullopt;
        const std::size_t end = p + 4 + b.u16(p + 2);
        if (end > limit) return std::nullopt;
        // Extension type 0 holds the server names; others are stepped over by their length.
        if (b.u16(p) == 0) {
            if (p + 5 >= n) return std::nullopt;
            const std::size_t names_end = std::min(end, p + 6 + b.u16(p + 4));
            // Each entry is a type byte, a two-byte length and the name. Type 0 is a host name,
            // and the first one found is the answer.
            for (std::size_t q = p + 6; q + 3 <= names_end;) {
                const std::size_t length = b.u16(q + 1);
                if (q + 3 + length > names_end) return std::nullopt;
                if (b.at(q) == 0) {
                    const std::string_view host = b.s.substr(q + 3, length);
                    if (!text::is_valid_utf8(host)) return std::nullopt;
                    return std::string(host);
                }
                q += 3 + length;
            }
        }
        p = end;
        if (p + 4 > limit) return std::nullopt;
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> host_header(std::string_view text) {
    // Binary data that is not valid UTF-8 is turned away before any line is looked at.
    if (!text::is_valid_utf8(text)) return std::nullopt;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(start, lf - start);
        start = lf + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The first colon must come right after four letters, so "Hostname:" or a blank before the
        // colon does not match.
        if (line.find(':') == 4 && lower_ascii(line.substr(0, 4)) == "host") {
            const std::string_view value = trim_blanks(line.substr(5));
            // Drops a port: "example.com:8080" gives "example.com".
            return std::string(value.substr(0, value.find(':')));
        }
    }
    return std::nullopt;
}

// Whether the bytes held are enough to name the host.
bool read_complete(std::string_view held) {
    // A full buffer ends the reading whatever it holds, so a client cannot make it grow without
    // end.
    if (held.size() >= buffer_limit) return true;
    if (held.empty()) return false;
    if (static_cast<unsigned char>(held[0]) == 0x16) {
        if (held.size() < 5) return false;
        const std::size_t length = Bytes{held}.u16(3);
        // A record that could not fit is not waited for, and server_name then finds it cut short
        // and names no host. A record of 512 bytes is complete once 517 are held.
        return length > buffer_limit - 5 || held.size() - 5 >= length;
    }
    return held.find("\r\n\r\n") != std::string_view::npos || held.find("\n\n") != std::string_view::npos;
}

void handle_attempt_connection(pal::LoopbackConnection connection) {
    // Nothing is read unless the detector is up and the hosts file points here.
    if (!detector_listening() || !hosts_pointed_at_detector()) return;
    // Applies to each receive, so a client that keeps sending small pieces can hold the thread
    // longer.
    connection.set_receive_timeout(std::chrono::seconds(2));
    std::string held;
    std::vector<unsigned char> chunk(read_chunk);
    while (!read_complete(held)) {
        // Never zero, because read_complete ends the loop once the buffer is full.
        const std::size_t want = std::min(read_chunk, buffer_limit - held.size());
        const auto got = connection.receive(std::span(chunk.data(), want));
        if (!got) {
            if (got.error() == pal::ReceiveFault::interrupted) continue;
            // After a timeout or an orderly close the bytes so far are still examined; other
            // faults drop the connection.
            if (got.error() == pal::ReceiveFault::timed_out) break;
            return;
        }
        if (*got == 0) break;
        held.append(reinterpret_cast<const char*>(chunk.data()), *got);
    }
    const auto host = extract_request_host(held);
    // Only a Tradovate site that the managed section sends here counts.
    if (!host || !tradovate_site_redirected(lower_ascii(*host))) return;
    const std::uint64_t ms = now_ms();
    const UnixSeconds now = clock_now();
    std::lock_guard lock(attempt_mutex);
    record_attempt(attempt_state, ms, now);
}

void listener_loop(pal::LoopbackListener listener, bool https) {
    for (;;) {
        auto accepted = listener.accept();
        if (!accepted) {
            fmt::print(stderr, "[attempts] listener failed: {}\n", accepted.error().message());
            break;
        }
        // The slot is taken before the limit is tested, so two listeners cannot both claim the
        // last one. The old value 32 means that all are in use, and the slot is given back.
        if (active_connections.fetch_add(1) >= connection_limit) {
            active_connections.fetch_sub(1);
            continue;  // the connection closes as it goes out of scope, unread
        }
        try {
            std::thread([connection = std::move(*accepted)]() mutable {
                handle_attempt_connection(std::move(connection));
                active_connections.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            // The thread did not start, so it cannot give back its slot and this has to do it.
            active_connections.fetch_sub(1);
        }
    }
    // Losing the HTTP listener changes nothing else, but without HTTPS the hosts block must stop
    // pointing here.
    if (https) {
        set_detector_listening(false);
        blackhole_hosts_block();
    }
}

void start_listeners() {
    auto https = pal::listen_loopback(pal::DetectorPort::https);
    if (!https) {
        set_detector_listening(false);
        fmt::print(stderr, "[attempts] HTTPS detector unavailable; using hosts blackhole: {}\n", https.error().message());
        blackhole_hosts_block();
        return;
    }
    auto http = pal::listen_loopback(pal::DetectorPort::http);
    set_detector_listening(true);
    // A failure to point the block is only logged; the listeners start all the same.
    if (auto adopted = point_hosts_block(); !adopted) {
        fmt::print(stderr, "[attempts] could not adopt existing managed block: {}\n", adopted.error());
    }
    // Detached threads own their listeners, since nothing waits for them or stops them.
    std::thread(listener_loop, std::move(*https), true).detach();
    if (!http) {
        fmt::print(stderr, "[attempts] optional HTTP detector unavailable; HTTPS remains active\n");
        return;
    }
    std::thread(listener_loop, std::move(*http), false).detach();
}

}  // namespace

bool record_attempt(AttemptState& state, std::uint64_t now_ms, UnixSeconds now) {
    // The interval runs from the last counted attempt, so ignored ones do not extend it: after a
    // count at 0 ms, 29,999 is ignored and 30,000 counts. The first attempt counts at once, and so
    // does a time earlier than the last.
    if (state.last_counted_ms && now_ms >= *state.last_counted_ms && now_ms - *state.last_counted_ms < count_interval_ms) {
        return false;
    }
    state.last_counted_ms = now_ms;
    // Wraps from the maximum to 1, so the number is not 0 after an attempt has been counted.
    state.status.sequence = state.status.sequence == UINT64_MAX ? 1 : state.status.sequence + 1;
    state.status.at = now;
    return true;
}

std::optional<std::string> extract_request_host(std::string_view bytes) {
    // 0x16 marks a TLS handshake record and cannot begin an HTTP request, so one byte picks the
    // parser. Empty input goes to the header search, which finds nothing.
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x16) return server_name(Bytes{bytes});
    return host_header(bytes);
}

void start_attempt_detector() {
    static std::once_flag started;
    // Later calls do nothing, so the ports are opened only once per process.
    std::call_once(started, start_listeners);
}

AttemptStatus attempt_status() {
    std::lock_guard lock(attempt_mutex);
    return attempt_state.status;
}

}  // namespace vb
