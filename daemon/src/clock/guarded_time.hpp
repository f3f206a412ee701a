#pragma once
// The service's own time. It follows the wall clock back at once (a clock set
// back only keeps locks longer) but forward no faster than the time that has
// elapsed on the computer, so a clock moved forward and back again cannot
// carry a lock past its release: a release needs both the wall clock past it
// and the lock's remaining time elapsed. Whoever knows that no lock is in
// force lets it catch up with the wall clock.

#include <chrono>
#include <cstdint>
#include <optional>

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
    std::chrono::milliseconds since_boot() const { return last_.since_boot; }

private:
    std::chrono::milliseconds guarded_;  // since the Unix epoch
    ElapsedReading last_;
};

// Where a restarted service's time starts. The last run kept its time, its
// wall clock and the elapsed time since boot at one reading; `first` is this
// run's first reading.
struct ResumedStart {
    std::int64_t start = 0;
    bool confirmed = true;  // false: the wall clock's gap is not yet confirmed
};

// On from the last time by the wall clock's gap (never back) when the time
// elapsed on the computer since the record accounts for it. A larger gap is
// a clock set ahead or a computer that was off, which nothing here tells
// apart: the time goes on by the elapsed time alone, unconfirmed, so no lock
// ends by the gap until the elapsed time or the cloud's time confirms it.
// After a restart of the computer its elapsed time starts again, and only
// the time since that start is certain; a record without an elapsed time
// accounts for nothing. A record whose time lagged its wall clock stays
// unconfirmed too, so that a confirmation still comes after another restart.
ResumedStart resumed_start(std::int64_t last_time, std::int64_t last_wall,
                           std::optional<std::chrono::milliseconds> last_since_boot, ElapsedReading first);

}  // namespace vb
