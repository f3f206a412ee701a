#pragma once
// Fills become closed round trips (first in, first out per contract), and the
// day's trips become the discipline score with its trip statistics.

#include <cstdint>
#include <vector>

#include "broker_api/fill.hpp"
#include "state/trip_journal.hpp"

namespace vb {

struct TripStats {
    double psi = 100;
    double win_rate = 0;     // a fraction from 0 to 1
    double risk_reward = 0;  // average win over average loss
    std::uint32_t round_trips = 0;
    std::uint32_t consecutive_losses = 0;

    bool operator==(const TripStats&) const = default;
};

// A fill's time in whole Unix seconds; 0 when its timestamp does not read.
std::int64_t fill_time(const Fill& fill);

// The trips closed by the fills (in any order), in the order they closed.
// Positions still open at the end make no trip.
std::vector<RoundTrip> build_round_trips(const std::vector<Fill>& fills);

// The discipline score (0 to 100) and statistics of the fills' trips.
TripStats psi_score(const std::vector<Fill>& fills);

}  // namespace vb
