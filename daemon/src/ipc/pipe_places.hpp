#pragma once
// The places of the pipe: one per connected client, idle from its connection
// or its last answered request, busy while a request is answered. When every
// place is taken the client idle longest gives its place up, so that clients
// which only hold connections cannot keep another out; a request in progress
// is never cut.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace vb {

class PipePlace {
public:
    using Clock = std::chrono::steady_clock;

    explicit PipePlace(Clock::time_point now) : idle_since_(now.time_since_epoch().count()), idle_from_(idle_since_) {}

    // Before a request is answered: false once the place was given up, and
    // the connection then ends unanswered. Only a give-up changes the count
    // while the place is idle, so one exchange from the count it set tells.
    bool begin_request() {
        Clock::rep idle = idle_from_;
        return idle_since_.compare_exchange_strong(idle, busy_mark, std::memory_order_acq_rel);
    }
    // The request was answered: idle from `now`.
    void end_request(Clock::time_point now) {
        idle_from_ = now.time_since_epoch().count();
        idle_since_.store(idle_from_, std::memory_order_release);
    }
    // The place was given up: the connection must end.
    bool given_up() const { return idle_since_.load(std::memory_order_acquire) == given_up_mark; }

private:
    friend class PipePlaces;
    static constexpr Clock::rep busy_mark = std::numeric_limits<Clock::rep>::min();
    static constexpr Clock::rep given_up_mark = busy_mark + 1;

    // The steady clock's count since the place is idle, or one of the marks.
    std::atomic<Clock::rep> idle_since_;
    // The count the connection itself set last; touched by it alone.
    Clock::rep idle_from_;
};

class PipePlaces {
public:
    void add(std::shared_ptr<PipePlace> place);
    void remove(const PipePlace& place);

    // Gives up the place idle longest and hands it back; none when every
    // place is busy.
    std::shared_ptr<PipePlace> give_up_idle_longest();

    // The places given up whose connections have not ended yet.
    std::size_t giving_up() const { return giving_up_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<PipePlace>> places_;
    std::atomic<std::size_t> giving_up_{0};
};

}  // namespace vb
