#include "ipc/pipe_places.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vb {
namespace {

using Clock = PipePlace::Clock;

TEST(PipePlaces, TheIdleLongestGivesItsPlaceUpAndABusyOneNever) {
    const Clock::time_point t0 = Clock::now();
    const auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
    PipePlaces places;
    std::vector<std::shared_ptr<PipePlace>> held;
    for (int second : {0, 1, 2}) {
        held.push_back(std::make_shared<PipePlace>(at(second)));
        places.add(held.back());
    }
    // The oldest is answering a request: the next oldest goes.
    ASSERT_TRUE(held[0]->begin_request());
    EXPECT_EQ(places.give_up_idle_longest(), held[1]);
    EXPECT_TRUE(held[1]->given_up());
    EXPECT_FALSE(held[1]->begin_request()) << "a given-up place answers nothing more";
    EXPECT_EQ(places.giving_up(), 1u);

    // Idle again from the end of its request, the oldest is now the newest.
    held[0]->end_request(at(3));
    EXPECT_EQ(places.give_up_idle_longest(), held[2]);
    EXPECT_EQ(places.give_up_idle_longest(), held[0]);
    EXPECT_EQ(places.give_up_idle_longest(), nullptr) << "given-up places are not given up twice";
    EXPECT_EQ(places.giving_up(), 3u);

    // Their connections end.
    for (const auto& place : held) places.remove(*place);
    EXPECT_EQ(places.giving_up(), 0u);
    EXPECT_EQ(places.give_up_idle_longest(), nullptr);
}

TEST(PipePlaces, EveryPlaceBusyGivesNoneUp) {
    PipePlaces places;
    auto only = std::make_shared<PipePlace>(Clock::now());
    places.add(only);
    ASSERT_TRUE(only->begin_request());
    EXPECT_EQ(places.give_up_idle_longest(), nullptr);
    only->end_request(Clock::now());
    EXPECT_EQ(places.give_up_idle_longest(), only);
    places.remove(*only);
    EXPECT_EQ(places.giving_up(), 0u);
}

}  // namespace
}  // namespace vb
