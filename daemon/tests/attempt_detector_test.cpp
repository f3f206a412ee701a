#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "attempts/attempt_detector.hpp"

namespace vb {
namespace {

std::string u16(std::size_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; }

std::string extension(std::uint16_t type, const std::string& body) { return u16(type) + u16(body.size()) + body; }

std::string server_name_extension(const std::string& host) {
    const std::string entry = std::string(1, '\0') + u16(host.size()) + host;
    return extension(0, u16(entry.size()) + entry);
}

// A TLS record holding a ClientHello with the given extensions.
std::string client_hello(const std::string& extensions) {
    std::string hello = "\x03\x03" + std::string(32, 'r');
    hello += std::string(1, '\x20') + std::string(32, 's');  // session id
    hello += u16(4) + "\x13\x01\x13\x02";                  // cipher suites
    hello += std::string("\x01\x00", 2);                    // compression methods
    hello += u16(extensions.size()) + extensions;
    const std::string handshake = std::string("\x01\x00", 2) + u16(hello.size()) + hello;
    return std::string("\x16\x03\x01", 3) + u16(handshake.size()) + handshake;
}

TEST(AttemptDetector, ServerNameOfAClientHello) {
    EXPECT_EQ(extract_request_host(client_hello(server_name_extension("Trader.Tradovate.com"))), "Trader.Tradovate.com");
    // Not the first extension.
    const std::string later = extension(0x0017, "") + extension(0x000a, "\x00\x02\x00\x1d") + server_name_extension("tradovate.com");
    EXPECT_EQ(extract_request_host(client_hello(later)), "tradovate.com");
    EXPECT_EQ(extract_request_host(client_hello(extension(0x0017, ""))), std::nullopt);
    // A record claiming more than the buffer can hold.
    std::string oversized = client_hello(server_name_extension("tradovate.com"));
    oversized[3] = '\x40';
    EXPECT_EQ(extract_request_host(oversized), std::nullopt);
    // Cut short anywhere: nothing, and no read past the end.
    const std::string whole = client_hello(server_name_extension("tradovate.com"));
    for (std::size_t n = 0; n < whole.size(); ++n) EXPECT_EQ(extract_request_host(whole.substr(0, n)), std::nullopt) << n;
}

TEST(AttemptDetector, HostHeaderOfAnHttpRequest) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"GET / HTTP/1.1\r\nHOST: trader.tradovate.com:80\r\n\r\n", "trader.tradovate.com"},
        {"GET / HTTP/1.1\nhost:   tradovate.com  \n\n", "tradovate.com"},
        {"GET / HTTP/1.1\r\n Host: tradovate.com\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHostname: tradovate.com\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost :tradovate.com\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", ""},
        {"GET / HTTP/1.1\r\nHost: tr\xff.com\r\n\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, host] : cases) EXPECT_EQ(extract_request_host(bytes), host) << bytes;
}

TEST(AttemptDetector, CountsAtMostOncePerThirtySeconds) {
    AttemptState state;
    EXPECT_EQ(state.status.sequence, 0u);
    EXPECT_TRUE(record_attempt(state, 1'000, 1'700'000'000));
    EXPECT_FALSE(record_attempt(state, 30'999, 1'700'000'029));
    EXPECT_TRUE(record_attempt(state, 31'000, 1'700'000'030));
    EXPECT_EQ(state.status.sequence, 2u);
    EXPECT_EQ(state.status.at, 1'700'000'030);

    state.status.sequence = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(record_attempt(state, 90'000, 1'700'000'090));
    EXPECT_EQ(state.status.sequence, 1u);
}

TEST(AttemptDetector, StatusBeforeAnyAttemptIsEmpty) {
    const AttemptStatus status = attempt_status();
    EXPECT_EQ(status.sequence, 0u);
    EXPECT_EQ(status.at, std::nullopt);
}

}  // namespace
}  // namespace vb
