#pragma once
// Sets the trading clock for one test, the service's time following it at
// once (as when no lock is in force), and hands it back to the system clock
// (as near as the anchor allows) afterwards.

#include "clock/trading_clock.hpp"
#include "pal/clock.hpp"

namespace vb::test {

class AnchoredClock {
public:
    explicit AnchoredClock(UnixSeconds now) { set(now); }
    ~AnchoredClock() { set(pal::system_now_seconds()); }
    AnchoredClock(const AnchoredClock&) = delete;
    AnchoredClock& operator=(const AnchoredClock&) = delete;

    void set(UnixSeconds now) {
        set_clock_anchor(now);
        clock_catch_up();
    }
};

}  // namespace vb::test
