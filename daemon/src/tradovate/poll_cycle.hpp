#pragma once
// One polling cycle of a broker session: account list, fills, cash balances,
// positions and contract names, turned into the figures of the session's
// feed entry. The broker calls block; run `run_poll_cycle` off the async
// runtime.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "broker_api/answer_fields.hpp"
#include "broker_api/fill.hpp"
#include "broker_api/rest_client.hpp"
#include "clock/trading_clock.hpp"
#include "http/client.hpp"
#include "json/value.hpp"
#include "psi/round_trips.hpp"
#include "state/account_cache.hpp"
#include "state/feed_entry.hpp"

namespace vb {

struct PositionTotals {
    std::uint32_t contracts = 0;             // sum of the open positions' sizes
    std::uint32_t max_symbol_contracts = 0;  // largest summed size on one contract
    std::uint32_t open_positions = 0;

    bool operator==(const PositionTotals&) const = default;
};

// What a good cycle yields.
struct CycleResult {
    std::vector<BrokerAccount> broker_accounts;
    std::vector<AccountSnapshot> accounts;  // login, broker and demo not yet filled
    std::vector<AccountResults> account_results;
    std::vector<RoundTrip> trips;           // of all fills
    double realized_pnl = 0;
    double open_pnl = 0;
    TripStats stats;  // of today's fills
    ContractTrips todays_trips;
    ContractNets held_into_day;  // what `todays_trips` started from
    std::uint32_t trade_count = 0;
    PositionTotals positions;
    UnixSeconds read_at = 0;  // when the cycle began reading: the trading day its figures belong to
    std::int64_t read_order = 0;  // the same on this run's steady clock (set by the caller)
};

enum class CycleFailureKind {
    token,    // no access token was obtained
    poll,     // a later broker call failed
    figures,  // a cash figure could not be read: the rules get no reading
};

struct CycleFailure {
    CycleFailureKind kind;
    std::string text;
};

// The readable fills of a fill list, in order; a value that is not an array
// gives none.
std::vector<Fill> read_fill_list(const json::Value& list);

// The fills whose timestamp reads as RFC 3339 at or after `day_start`.
std::vector<Fill> fills_since(const std::vector<Fill>& fills, UnixSeconds day_start);

// The counters of a position list (32-bit, wrapping); a position of size 0
// is skipped, and one without a usable contract id is in no contract sum.
PositionTotals position_totals(const json::Value& list);

// The open contracts of a position list by the account its `accountId`
// names, and those of positions that name no readable account (they may be
// any account's); sums wrap at 32 bits as the totals do. Beside the sizes,
// the signed net positions by contract (`ContractNets`).
struct OpenSizes {
    std::map<std::int64_t, std::uint32_t> by_account;
    std::uint32_t unattributed = 0;
    std::map<std::int64_t, ContractNets> nets_by_account;
    ContractNets unattributed_nets;

    bool operator==(const OpenSizes&) const = default;
    // What an account may hold: its own and the unattributed.
    std::uint32_t of(std::int64_t account) const;
    ContractNets nets_of(std::int64_t account) const;
};
OpenSizes open_sizes(const json::Value& list);

// The lots the session held of each contract when the trading day began:
// what its positions hold now less what the day's fills moved.
ContractNets held_into_day(const OpenSizes& open, const std::vector<Fill>& todays_fills);

// The closed round trips of the fills by contract, each contract's starting
// from the lot `held_before` holds of it: the fills that reduce a lot held
// into the day close its trip, and fills on top of it are part of that trip.
ContractTrips trips_by_contract(const std::vector<Fill>& fills, const ContractNets& held_before = {});

// How many trips each contract closed.
std::map<std::string, std::uint32_t> trip_counts(const ContractTrips& trips);

// The history's trips followed by each trip not already in the list, equal
// meaning the same symbol, side, peak quantity and both epochs.
std::vector<RoundTrip> merge_trips(const std::vector<RoundTrip>& history, const std::vector<RoundTrip>& trips);

// One cycle with the given token, read at `now`: it decides which fills are
// today's and is the result's `read_at`. The lots held into the day are
// `known_lots` when given (read by an earlier cycle of the day), else read
// from this cycle's answers.
std::expected<CycleResult, CycleFailure> poll_broker(http::Client& client, const std::string& rest_base,
                                                     const std::string& token, UnixSeconds now,
                                                     const ContractNets* known_lots = nullptr);

}  // namespace vb
