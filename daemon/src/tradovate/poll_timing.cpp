#include "tradovate/poll_timing.hpp"

#include "runtime/test_hooks.hpp"

namespace vb {

std::chrono::seconds quiet_poll_interval() {
    return std::chrono::seconds{test_hook_number("VELBROOK_TEST_POLL_SECONDS", 1, 60).value_or(60)};
}

}  // namespace vb
