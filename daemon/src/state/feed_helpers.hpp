#pragma once
// Pure helpers over the feed registry and the broker's JSON lists. None keeps
// state, takes a lock or fails; the caller holds the lock of what it passes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "state/feed_entry.hpp"

namespace vb {

// A broker group's figures over its sessions, as the rule checks see them.
// The rule checks add the week's result and the loss streak themselves.
struct GroupTotals {
    double day_pnl = 0;
    double lowest_discipline_score = 100;
    double realized_pnl = 0;
    double equity = 0;
    std::uint32_t trades = 0;
    std::uint32_t contracts = 0;
    std::uint32_t contracts_one_symbol = 0;  // the largest of the sessions'
    std::uint32_t open_positions = 0;
    std::uint32_t round_trips = 0;

    bool operator==(const GroupTotals&) const = default;
};

// The group's figures as a poll that read the broker at `read_at` sees them.
// A session's results of the day (P&L, trades, round trips, discipline score)
// count only when they were read in the same trading day: the ended day's
// loss of a session not read again since the boundary is not the new day's.
// Its balances and open positions, the last known exposure, always count.
GroupTotals group_totals(const FeedMap& feeds, std::string_view group, UnixSeconds read_at);

// One broker account of a group's sessions as the week's result and the loss
// streak read it. It is named by the broker's environment and its account id
// ("live/7", "demo/7"): the same account whatever label its session was
// connected under.
struct AccountReading {
    std::string account;
    double equity = 0;               // balance and open result; the last known balance before a first cycle
    std::optional<double> realized;  // none unless read in the trading day of the poll
    double balance = 0;              // the broker's, the day's realized result included
    // Of the account's session in the same reading: the trading day's closed
    // round trips and fills, and whether no position is open.
    std::uint32_t round_trips = 0;
    std::uint32_t fills = 0;
    bool flat = true;

    bool operator==(const AccountReading&) const = default;
};

// The accounts of the group's sessions as a poll that read the broker at
// `read_at` sees them; they add up to the group's equity.
std::vector<AccountReading> group_accounts(const FeedMap& feeds, std::string_view group, UnixSeconds read_at);

// The broker-group names of the registry's sessions, ascending, each once.
std::vector<std::string> feed_group_keys(const FeedMap& feeds);

// Records the cloud's word on a connection's health with the user-facing text.
void set_connection_health(FeedMap& feeds, const std::string& key, bool degraded, bool reauthorization_required);

// The order's id when it belongs to the account and is still working.
std::optional<std::int64_t> read_order_fields(const json::Value& order, std::int64_t account_id);

struct PositionFields {
    std::int64_t account_id = 0;
    std::int64_t contract_id = 0;
    std::uint32_t quantity = 0;  // the net position's size; the side is not kept

    bool operator==(const PositionFields&) const = default;
};

// An open position of one of the accounts.
std::optional<PositionFields> read_position_fields(const json::Value& position, const std::vector<std::int64_t>& account_ids);

}  // namespace vb
