#include "figures/trips.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace vb {
namespace {

template <class Figures>
typename Figures::mapped_type held(const Figures& figures, const std::string& contract) {
    const auto it = figures.find(contract);
    return it == figures.end() ? 0 : it->second;
}

std::int64_t side_of(std::int64_t net) { return (net > 0) - (net < 0); }

}  // namespace

TripsSeen match_trips(GroupStateful& entry, const AccountReading& reading) {
    TripsSeen seen;
    const auto& listed_before = *entry.contract_trips;
    std::set<std::string> contracts;
    for (const ContractNets* nets : {&std::as_const(entry.positions), &reading.positions}) {
        for (const auto& [contract, net] : *nets) contracts.insert(contract);
    }
    for (const auto& [contract, trips] : reading.contract_trips) contracts.insert(contract);
    for (const std::string& contract : contracts) {
        const std::int64_t before = held(entry.positions, contract);
        const std::int64_t now = held(reading.positions, contract);
        const std::uint32_t listed = held(reading.contract_trips, contract);
        const std::uint32_t listed_then = held(listed_before, contract);
        std::uint32_t new_trips = listed > listed_then ? listed - listed_then : 0;
        const bool ended = before != 0 && side_of(now) != side_of(before);
        seen.closed = seen.closed || ended;
        std::uint32_t& ahead = entry.trips_ahead[contract];
        const std::uint32_t late = std::min(new_trips, ahead);
        ahead -= late;
        new_trips -= late;
        seen.listed_late += late;
        if (before == 0 && now != 0) ahead = 0;
        if (ended) {
            if (new_trips > 0) {
                --new_trips;
            } else {
                ahead = 1;
            }
        }
        seen.unmatched += new_trips;
    }
    std::erase_if(entry.trips_ahead, [](const auto& waiting) { return waiting.second == 0; });
    return seen;
}

bool trip_closed_since(const GroupStateful& entry, const AccountReading& reading) {
    return std::any_of(entry.positions.begin(), entry.positions.end(), [&](const auto& held_then) {
        return side_of(held(reading.positions, held_then.first)) != side_of(held_then.second);
    });
}

}  // namespace vb
