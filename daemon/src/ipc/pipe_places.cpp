#include "ipc/pipe_places.hpp"

#include <algorithm>

namespace vb {

void PipePlaces::add(std::shared_ptr<PipePlace> place) {
    std::lock_guard lock(mutex_);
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

std::shared_ptr<PipePlace> PipePlaces::give_up_idle_longest() {
    std::lock_guard lock(mutex_);
    // A place that begins or ends a request between the look and the give-up
    // is looked at again, in a bounded number of passes.
    for (std::size_t pass = 0; pass <= places_.size(); ++pass) {
        std::shared_ptr<PipePlace>* longest = nullptr;
        PipePlace::Clock::rep since = 0;
        for (auto& held : places_) {
            const PipePlace::Clock::rep idle = held->idle_since_.load(std::memory_order_acquire);
            if (idle == PipePlace::busy_mark || idle == PipePlace::given_up_mark) continue;
            if (longest == nullptr || idle < since) {
                longest = &held;
                since = idle;
            }
        }
        if (longest == nullptr) return nullptr;
        if ((*longest)->idle_since_.compare_exchange_strong(since, PipePlace::given_up_mark, std::memory_order_acq_rel)) {
            giving_up_.fetch_add(1, std::memory_order_relaxed);
            return *longest;
        }
    }
    return nullptr;
}

}  // namespace vb
