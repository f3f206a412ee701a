#pragma once
// What an account's positions and the round trips its session's fills list
// show of its trips since the last reading.

#include <cstdint>
#include <optional>
#include <vector>

#include "state/group_ledger.hpp"
#include "state/stateful_store.hpp"

namespace vb {

// Each trip's result from its fills, none where they do not tell it.
using TripResults = std::vector<std::optional<double>>;

struct TripsSeen {
    bool closed = false;            // a position of the account went flat or from long to short or back
    bool close_unlisted = false;    // one of those closes has no round trip listed yet
    std::uint32_t listed_late = 0;  // round trips of trips already counted
    std::uint32_t unmatched = 0;    // round trips no position of this account showed close
    TripResults closed_results;     // of the round trips listed with the closes
    TripResults late_results;
    TripResults unmatched_results;
};

// A contract's trip runs from flat to flat: it closes when its position
// goes flat or reverses, and a lot added to it or taken off it is part of
// it. Its round trip, listed with or after it, is matched with it. One listed after
// it is waited for until the contract opens again (a round trip listed
// later is another trip's); that is also when the day's fills list a round
// trip for a lot held into the day, whose opening fill is not among them:
// its closing fill reads as an opening one, closed by the next opening fill.
// `entry.trips_ahead` follows the waiting ones.
TripsSeen match_trips(GroupStateful& entry, const AccountReading& reading);

// True when a trip the account held at the last reading has closed since.
bool trip_closed_since(const GroupStateful& entry, const AccountReading& reading);

}  // namespace vb
