#pragma once
// The cloud tasks' intervals. Test builds take VELBROOK_TEST_CLOUD_SECONDS
// (1 to 30) as the length of the 30-second cycle and scale every other cloud
// interval by the same factor (300 seconds become ten cycles).

#include <chrono>

namespace vb {

// `standard` as this run uses it.
std::chrono::milliseconds cloud_interval(std::chrono::seconds standard);

// The lock poll's cycle, its poll and its heartbeat: 30 seconds.
std::chrono::milliseconds cloud_cycle_interval();

// Cycles that sign-ins call start at least this far apart: 1 second.
std::chrono::milliseconds called_cycle_spacing();

// Identical trade journals are uploaded again after 300 seconds.
std::chrono::milliseconds journal_interval();

}  // namespace vb
