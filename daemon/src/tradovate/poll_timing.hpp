#pragma once
// How long a feed poller waits between cycles when the network is quiet.

#include <chrono>
#include <cstdint>

namespace vb {

// 60 seconds. Test builds take VELBROOK_TEST_POLL_SECONDS (1 to 60) instead.
std::chrono::seconds quiet_poll_interval();

// The quiet wait after a poller's first cycle: a share of the interval
// (between 1 second and the whole of it) picked by the feed start's
// generation, so that sessions started together spread their cycles over
// the interval instead of asking the broker, and queueing for the pool, all
// at once. Consecutive generations land far apart whatever their number.
std::chrono::seconds first_quiet_wait(std::uint64_t generation, std::chrono::seconds interval);

}  // namespace vb
