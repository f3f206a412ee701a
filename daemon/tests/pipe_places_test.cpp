#include "ipc/pipe_places.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vb {
namespace {

struct Held {
    std::vector<std::shared_ptr<PipePlace>> places;
    PipePlaces all;

    // A place of the process `peer` that has answered `answered` requests.
    std::shared_ptr<PipePlace> add(std::optional<std::uint32_t> peer, int answered = 0) {
        auto place = std::make_shared<PipePlace>(peer);
        for (int i = 0; i < answered; ++i) place->end_request();
        places.push_back(place);
        all.add(place);
        return place;
    }
};

TEST(PipePlaces, TheProcessHoldingTheMostGivesUpItsBusiestThenItsOldestPlace) {
    Held held;
    const auto app = held.add(100);
    const auto flood_old = held.add(200, 1);
    const auto flood_busiest = held.add(200, 5);
    const auto flood_new = held.add(200, 1);
    const auto unknown = held.add(std::nullopt, 9);
    // A place answering a request (or with requests queued) goes as an idle one would.
    ASSERT_TRUE(flood_busiest->begin_request());
    EXPECT_EQ(held.all.give_up_one(), flood_busiest) << "the flood holds three: its busiest goes";
    EXPECT_TRUE(flood_busiest->given_up());
    EXPECT_FALSE(flood_busiest->begin_request()) << "a given-up place answers nothing more";
    EXPECT_EQ(held.all.give_up_one(), flood_old) << "then the oldest of its equals";
    // Each process holds one now: the one with the most answers, then the oldest.
    EXPECT_EQ(held.all.give_up_one(), unknown);
    EXPECT_EQ(held.all.give_up_one(), flood_new);
    EXPECT_EQ(held.all.give_up_one(), app);
    EXPECT_EQ(held.all.give_up_one(), nullptr) << "given-up places are not given up twice";
    EXPECT_EQ(held.all.giving_up(), 5u);

    // Their connections end.
    for (const auto& place : held.places) held.all.remove(*place);
    EXPECT_EQ(held.all.giving_up(), 0u);
    EXPECT_EQ(held.all.give_up_one(), nullptr);
}

TEST(PipePlaces, ANewcomerOutlastsEveryPlaceThatHasAnsweredOrCameBefore) {
    Held held;
    for (std::uint32_t peer = 1; peer <= 4; ++peer) held.add(peer, 1);
    const auto newcomer = held.add(99);
    for (int i = 0; i < 4; ++i) EXPECT_NE(held.all.give_up_one(), newcomer);
    // Places of processes that have come since, answered nothing yet, go after it.
    const auto later = held.add(7);
    EXPECT_EQ(held.all.give_up_one(), newcomer);
    EXPECT_EQ(held.all.give_up_one(), later);
}

}  // namespace
}  // namespace vb
