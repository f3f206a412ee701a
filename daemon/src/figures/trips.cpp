/*
 * Compares the positions and round trip counts kept from the last reading with those of the new
 * one, contract by contract, and sorts the newly listed round trips into late, closing and
 * unmatched ones. It must run before the entry's positions and counts are overwritten with the
 * reading's, and it changes nothing in the entry but `trips_ahead`.
 */
#include "figures/trips.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace vb {
namespace {

// A contract missing from a map counts as 0: flat, or no round trips listed.
template <class Figures>
typename Figures::mapped_type held(const Figures& figures, const std::string& contract) {
    const auto it = figures.find(contract);
    return it == figures.end() ? 0 : it->second;
}

std::int64_t side_of(std::int64_t net) { return (net > 0) - (net < 0); }

// The result of the contract's `index`th trip of the day, none when the
// fills do not tell it.
std::optional<double> trip_result(const AccountReading& reading, const std::string& contract, std::uint32_t index) {
    const auto results = reading.trip_results.find(contract);
    if (results == reading.trip_results.end() || index >= results->second.size()) return std::nullopt;
    return results->second[index];
}

}  // namespace

TripsSeen match_trips(GroupStateful& entry, const AccountReading& reading) {
    TripsSeen seen;
    const auto& listed_before = *entry.contract_trips;
    std::set<std::string> contracts;
    // as_const gives both pointers the same type, which the braced list needs to be deduced.
    for (const ContractNets* nets : {&std::as_const(entry.positions), &reading.positions}) {
        for (const auto& [contract, net] : *nets) contracts.insert(contract);
    }
    for (const auto& [contract, trips] : reading.contract_trips) contracts.insert(contract);
    for (const std::string& contract : contracts) {
        const std::int64_t before = held(entry.positions, contract);
        const std::int64_t now = held(reading.positions, contract);
        const std::uint32_t listed = held(reading.contract_trips, contract);
        const std::uint32_t listed_then = held(listed_before, contract);
        // A list that got shorter gives 0 here instead of wrapping around below zero.
        std::uint32_t new_trips = listed > listed_then ? listed - listed_then : 0;
        std::uint32_t next = listed_then;  // the first new trip
        const auto take = [&](TripResults& into, std::uint32_t count) {
            for (std::uint32_t i = 0; i < count; ++i) into.push_back(trip_result(reading, contract, next++));
        };
        // Only the side matters: 3 to 1 is still the same trip, while 3 to 0 and 3 to -1 both end
        // it.
        const bool ended = before != 0 && side_of(now) != side_of(before);
        seen.closed = seen.closed || ended;
        std::uint32_t& ahead = entry.trips_ahead[contract];
        // New trips are handed out oldest first through `next`: with 2 listed before, 5 now, one
        // waited for and a position that just closed, index 2 is late, 3 is the close's and 4 is
        // unmatched.
        const std::uint32_t late = std::min(new_trips, ahead);
        ahead -= late;
        new_trips -= late;
        seen.listed_late += late;
        take(seen.late_results, late);
        // Done after the late ones are taken, so a round trip listed in the same reading as the
        // new opening still matches.
        if (before == 0 && now != 0) ahead = 0;
        if (ended) {
            if (new_trips > 0) {
                --new_trips;
                take(seen.closed_results, 1);
            } else {
                ahead = 1;
                seen.close_unlisted = true;
            }
        }
        seen.unmatched += new_trips;
        take(seen.unmatched_results, new_trips);
    }
    // The lookup above adds a zero for each contract; left in, those would make the entry differ
    // from its saved form.
    std::erase_if(entry.trips_ahead, [](const auto& waiting) { return waiting.second == 0; });
    return seen;
}

bool trip_closed_since(const GroupStateful& entry, const AccountReading& reading) {
    return std::any_of(entry.positions.begin(), entry.positions.end(), [&](const auto& held_then) {
        return side_of(held(reading.positions, held_then.first)) != side_of(held_then.second);
    });
}

}  // namespace vb
