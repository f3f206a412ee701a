#include "loopback_listener.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace pal {

std::uint16_t detector_port_number(DetectorPort port) {
    const bool https = port == DetectorPort::https;
    const std::uint16_t standard = https ? 443 : 80;
    const char* moved = std::getenv(https ? "VELBROOK_ATTEMPT_HTTPS_PORT" : "VELBROOK_ATTEMPT_HTTP_PORT");
    if (moved == nullptr) return standard;
    const std::string_view text(moved);
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() ? number : standard;
}

}  // namespace pal
