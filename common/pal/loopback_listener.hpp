#pragma once
// Plain blocking TCP listeners on 127.0.0.1 for the blocked-access detector,
// and the connections they accept. The ports can be moved with
// VELBROOK_ATTEMPT_HTTPS_PORT and VELBROOK_ATTEMPT_HTTP_PORT (tests never
// bind 443 or 80).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "pal/native_handle.hpp"

namespace pal {

enum class ReceiveFault {
    interrupted,  // try again
    timed_out,    // the receive time-out passed, or nothing is ready
    other,
};

class LoopbackConnection {
public:
    explicit LoopbackConnection(NativeHandle socket) : socket_(socket) {}
    LoopbackConnection(LoopbackConnection&& other) noexcept : socket_(other.socket_) { other.socket_ = no_native_handle; }
    LoopbackConnection& operator=(LoopbackConnection&&) = delete;
    ~LoopbackConnection();

    // Failures are ignored: the connection then waits without a limit.
    void set_receive_timeout(std::chrono::seconds limit);
    // Bytes received; 0 when the peer closed.
    std::expected<std::size_t, ReceiveFault> receive(std::span<unsigned char> into);

private:
    NativeHandle socket_;
};

class LoopbackListener {
public:
    explicit LoopbackListener(NativeHandle socket) : socket_(socket) {}
    LoopbackListener(LoopbackListener&& other) noexcept : socket_(other.socket_) { other.socket_ = no_native_handle; }
    LoopbackListener& operator=(LoopbackListener&&) = delete;
    ~LoopbackListener();

    std::expected<LoopbackConnection, std::error_code> accept();

private:
    NativeHandle socket_;
};

enum class DetectorPort { https, http };

// 443 or 80, or the number its variable names (0: any free port).
std::uint16_t detector_port_number(DetectorPort port);

// Binds and listens on 127.0.0.1 at the port's number (443, 80 unless moved).
std::expected<LoopbackListener, std::error_code> listen_loopback(DetectorPort port);

}  // namespace pal
