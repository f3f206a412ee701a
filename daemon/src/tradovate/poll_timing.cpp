#include "tradovate/poll_timing.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vb {

std::chrono::seconds quiet_poll_interval() {
    constexpr std::chrono::seconds standard{60};
#ifdef VELBROOK_TEST_HOOKS
    const char* text = std::getenv("VELBROOK_TEST_POLL_SECONDS");
    if (text == nullptr) return standard;
    const std::string_view value(text);
    int seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc{} && end == value.data() + value.size() && seconds >= 1 && seconds <= 60) {
        return std::chrono::seconds{seconds};
    }
#endif
    return standard;
}

}  // namespace vb
