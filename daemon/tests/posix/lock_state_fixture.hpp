#pragma once
// Common ground of the lock and block-layer tests: a sandboxed machine (see
// LayerEnv), the trading clock set to a Wednesday 11:00 US Eastern and an
// empty state slot.

#include <gtest/gtest.h>

#include "anchored_clock.hpp"
#include "context/daemon_context.hpp"
#include "layer_env.hpp"
#include "test_time.hpp"

namespace vb::test {

// Wednesday 11 March 2026, 11:00 US Eastern (daylight time).
inline const UnixSeconds lock_test_now = utc(2026, 3, 11, 15);

class LockStateTest : public ::testing::Test {
protected:
    LayerEnv env{"lock-state"};
    AnchoredClock clock{lock_test_now};
    StateSlot slot;
    EnforcementState& state = slot.enforcement;
};

}  // namespace vb::test
