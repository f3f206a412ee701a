/*
 * Scales the cloud tasks' intervals by one factor, the cycle length over 30 seconds.
 */
#include "cloud_lock/cloud_intervals.hpp"

#include "runtime/test_hooks.hpp"

namespace vb {
namespace {

constexpr int standard_cycle_seconds = 30;

}  // namespace

std::chrono::milliseconds cloud_interval(std::chrono::seconds standard) {
    const int cycle = test_hook_number("VELBROOK_TEST_CLOUD_SECONDS", 1, standard_cycle_seconds).value_or(standard_cycle_seconds);
    // Multiplying in milliseconds before dividing keeps the fraction: with a cycle of 10, 1 second
    // gives 1000 * 10 / 30 = 333 ms.
    return std::chrono::milliseconds{standard} * cycle / standard_cycle_seconds;
}

std::chrono::milliseconds cloud_cycle_interval() { return cloud_interval(std::chrono::seconds{standard_cycle_seconds}); }

std::chrono::milliseconds called_cycle_spacing() { return cloud_interval(std::chrono::seconds{1}); }

std::chrono::milliseconds journal_interval() { return cloud_interval(std::chrono::seconds{300}); }

}  // namespace vb
