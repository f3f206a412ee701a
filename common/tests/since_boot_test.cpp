#include <gtest/gtest.h>

#include "pal/clock.hpp"

namespace {

TEST(SinceBoot, CountsFromStartAndNeverGoesBack) {
    const auto first = pal::since_boot();
    const auto second = pal::since_boot();
    EXPECT_GT(first.count(), 0);
    EXPECT_GE(second, first);
}

}  // namespace
