#pragma once
// How long a feed poller waits between cycles when the network is quiet.

#include <chrono>

namespace vb {

// 60 seconds. Test builds take VELBROOK_TEST_POLL_SECONDS (1 to 60) instead.
std::chrono::seconds quiet_poll_interval();

}  // namespace vb
