#pragma once
// The service's own time. It follows the wall clock back at once (a clock set
// back only keeps locks longer) but forward no faster than the time that has
// elapsed on the computer, so a clock moved forward and back again cannot
// carry a lock past its release: a release needs both the wall clock past it
// and the lock's remaining time elapsed. Whoever knows that no lock is in
// force lets it catch up with the wall clock.

#include <chrono>
#include <cstdint>

namespace vb {

struct ElapsedReading {
    std::int64_t wall = 0;                    // Unix seconds
    std::chrono::milliseconds since_boot{0};  // time elapsed on the computer
};

class GuardedTime {
public:
    // Starts at `start`, which is never later than the reading's wall clock.
    GuardedTime(ElapsedReading first, std::int64_t start);

    // The time after `reading`: the earlier of its wall clock and this time
    // moved on by the elapsed time since the last reading.
    std::int64_t advance(ElapsedReading reading);

    // Takes the last reading's wall clock as this time.
    void catch_up();

    std::int64_t now() const;
    std::int64_t wall() const { return last_.wall; }

private:
    std::chrono::milliseconds guarded_;  // since the Unix epoch
    ElapsedReading last_;
};

}  // namespace vb
