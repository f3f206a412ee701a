#pragma once
// Readings of one account in a day, for the tests of its figures.

#include <cstdint>
#include <optional>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/group_ledger.hpp"

namespace vb::test {

// One reading of an account in a day: realized result, round trips and
// fills listed, the contracts the account holds open; the streak expected
// after it.
struct Reading {
    double realized;
    std::uint32_t round_trips;
    std::uint32_t fills;
    std::uint32_t open;
    std::uint32_t streak;
    UnixSeconds read_at = 0;  // when the broker was read
    std::vector<std::optional<double>> results = {};  // the round trips' results from their fills, when given
};

// Its lots and round trips all of contract 1.
inline AccountReading account_reading(const Reading& r) {
    AccountReading reading{"live/7", 10000, r.realized, 10000, r.round_trips, r.fills, r.open};
    reading.read_at = r.read_at;
    if (r.open > 0) reading.positions["1"] = r.open;
    if (r.round_trips > 0) reading.contract_trips["1"] = r.round_trips;
    if (!r.results.empty()) reading.trip_results["1"] = r.results;
    return reading;
}

}  // namespace vb::test
