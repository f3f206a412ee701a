#include "ipc/pipe_places.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace vb {

void PipePlaces::add(std::shared_ptr<PipePlace> place) {
    std::lock_guard lock(mutex_);
    place->order_ = added_++;
    places_.push_back(std::move(place));
}

void PipePlaces::remove(const PipePlace& place) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(places_, [&](const auto& held) { return held.get() == &place; });
    if (found == places_.end()) return;
    if (place.given_up()) giving_up_.fetch_sub(1, std::memory_order_relaxed);
    *found = std::move(places_.back());
    places_.pop_back();
}

std::shared_ptr<PipePlace> PipePlaces::give_up_one() {
    std::lock_guard lock(mutex_);
    // Places are given up only here, under the lock.
    std::map<std::optional<std::uint32_t>, std::size_t> held_by;
    for (const auto& place : places_) {
        if (!place->given_up()) ++held_by[place->peer_];
    }
    // Greater is the better to give up: the peer's count, then the answers,
    // then the age (a lower order).
    const auto weight = [&](const PipePlace& place) {
        return std::tuple{held_by[place.peer_], place.answered_.load(std::memory_order_relaxed), ~place.order_};
    };
    std::shared_ptr<PipePlace> chosen;
    for (const auto& place : places_) {
        if (place->given_up()) continue;
        if (!chosen || weight(*place) > weight(*chosen)) chosen = place;
    }
    if (!chosen) return nullptr;
    chosen->given_up_.store(true, std::memory_order_release);
    giving_up_.fetch_add(1, std::memory_order_relaxed);
    return chosen;
}

}  // namespace vb
