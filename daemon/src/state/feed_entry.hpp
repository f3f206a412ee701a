#pragma once
// One broker session's live figures in the feed registry, keyed by its
// session key. The feed poller fills it; the group ledger sums the figures
// of each broker group.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/account_cache.hpp"
#include "state/session_records.hpp"
#include "state/trip_journal.hpp"

namespace vb {

// One broker account's own results of a good cycle; its balance is in the
// entry's `accounts`.
// Signed net positions (long above 0) by contract, named by its id in
// decimal ("" for a position that names no readable contract).
using ContractNets = std::map<std::string, std::int64_t>;

// The day's closed trips of each contract (`ContractNets`' keys), in the
// order they closed: each one's result from its fills' prices (price units
// times contracts, no contract value), none for a trip that a lot held into
// the day opened, whose price is not known.
using ContractTrips = std::map<std::string, std::vector<std::optional<double>>>;

struct AccountResults {
    std::int64_t id = 0;
    double realized = 0;  // of the trading day
    double open = 0;
    std::optional<double> week_realized;  // the broker's own, when it answers one
    bool balance_unread = false;          // the balance beside it was not a number
    // The contracts of this account's open positions, with those of positions
    // that name no readable account (they may be this account's).
    std::uint32_t open_size = 0;
    ContractNets positions;  // the same, by contract; no flat one

    bool operator==(const AccountResults&) const = default;
};

struct FeedEntry {
    std::vector<RoundTrip> trips;  // the report's trips merged with today's
    std::string broker;            // broker id, "" counting as "tradovate"
    std::vector<AccountSnapshot> accounts;
    std::vector<AccountResults> account_results;  // of the cycle that wrote the figures
    std::optional<std::string> owner_user_id;
    std::optional<std::string> poll_error;      // the last failed cycle's text
    std::optional<std::string> health_message;  // the cloud's view of the connection
    std::uint64_t generation = 0;               // which feed start (and poller) owns the entry
    std::optional<UnixSeconds> figures_read_at;  // when the cycle that wrote the figures began reading
    // The same on this run's steady clock: it orders the readings of sessions
    // that list one account, whatever the wall clock does.
    std::int64_t figures_read_order = 0;
    double realized_pnl = 0;                    // of the trading day
    double open_pnl = 0;
    double psi = 100;  // discipline score, 0 to 100
    double win_rate = 0;
    double risk_reward = 0;
    std::uint32_t trade_count = 0;  // fills since the start of the trading day
    std::uint32_t contracts = 0;
    std::uint32_t max_symbol_contracts = 0;
    std::uint32_t open_positions = 0;
    std::uint32_t round_trip_count = 0;
    std::map<std::string, std::uint32_t> round_trips_by_contract;  // of the trading day, by `ContractNets`' keys
    ContractTrips trip_results_by_contract;                         // the same trips' results
    std::uint32_t consecutive_losses = 0;
    bool fresh_connect = false;  // started by a connect request: the publish may retry once
    bool demo = false;
    bool connected = false;
    bool authenticated = false;
    bool degraded = false;
    bool reauthorization_required = false;
    SessionOrigin origin = SessionOrigin::confirmed;
};

}  // namespace vb
