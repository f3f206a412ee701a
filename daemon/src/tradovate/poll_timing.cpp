#include "tradovate/poll_timing.hpp"

#include <cmath>

#include "runtime/test_hooks.hpp"

namespace vb {

std::chrono::seconds quiet_poll_interval() {
    return std::chrono::seconds{test_hook_number("VELBROOK_TEST_POLL_SECONDS", 1, 60).value_or(60)};
}

std::chrono::seconds first_quiet_wait(std::uint64_t generation, std::chrono::seconds interval) {
    if (interval.count() <= 1) return interval;
    // The golden ratio's fraction: its multiples fill the unit interval evenly.
    // Taken of the generation below a million, where the product still holds
    // the fraction's digits.
    constexpr double step = 0.6180339887498949;
    const double share = std::fmod(static_cast<double>(generation % 1'000'000) * step, 1.0);
    const auto spread = static_cast<std::int64_t>(share * static_cast<double>(interval.count() - 1));
    return std::chrono::seconds{1 + spread};
}

}  // namespace vb
