#pragma once
// The blocked-access detector: while the managed hosts block sends blocked web
// domains to 127.0.0.1 (the Tradovate web domains of an adopted section, the
// sites of the brokers that the cloud's access locks name), it listens on the
// HTTPS and HTTP ports there, learns which host a browser asked for (TLS server
// name or HTTP `Host`) and counts an attempt on a Tradovate web domain the
// block sends there, at most one per 30 s; the other sites sent there are
// closed uncounted. It never answers a byte. Runs on plain threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/trading_clock.hpp"

namespace vb {

struct AttemptStatus {
    std::uint64_t sequence = 0;  // 0: none yet
    std::optional<UnixSeconds> at;
};

// The counter behind the status; `last_counted_ms` on the detector's
// monotonic clock.
struct AttemptState {
    std::optional<std::uint64_t> last_counted_ms;
    AttemptStatus status;
};

// Counts the attempt unless one was counted less than 30 s before. True when
// counted.
bool record_attempt(AttemptState& state, std::uint64_t now_ms, UnixSeconds now);

// The host the client asked for: a ClientHello's server name (bytes starting
// with a TLS handshake record), else an HTTP request's `Host` header.
std::optional<std::string> extract_request_host(std::string_view bytes);

// Binds the listeners and starts their threads; only the first call in a
// process does anything.
void start_attempt_detector();

AttemptStatus attempt_status();

}  // namespace vb
