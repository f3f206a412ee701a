#pragma once
// The figures of a broker group's accounts: each account's reading in, its
// week's result and loss streak out, its entry in `stateful.json` brought up
// to date.

#include <cstdint>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/group_ledger.hpp"
#include "state/stateful_store.hpp"

namespace vb {

// One account's figures after a reading of it in the trading day `day`: the
// week's result (the broker's own where it answers one this week, else told
// from the balance), the loss streak, whether the reading showed a new
// losing trade, whether a counted close waits for its result, and whether
// the entry must be saved.
struct AccountFigures {
    double week_pnl = 0;
    std::uint32_t loss_streak = 0;
    bool new_loss = false;
    bool result_waiting = false;
    bool changed = false;
};
AccountFigures read_account_figures(GroupStateful& entry, const AccountReading& reading, std::int64_t week_id,
                                    UnixSeconds day);

// A group's week result (the sum of its accounts') and loss streak (the
// longest of its accounts'), each account's entry brought up to date, and
// whether one of them showed a new loss (the group's cooldown starts). The
// accounts are the group's reading of them, each once (`GroupLedger::read`
// picks the latest of the sessions listing it); a reading older than the one
// its figures last followed (a lower `read_order`) changes nothing, so no
// session's older view undoes a close.
struct AccountsResult {
    double week_pnl = 0;
    std::uint32_t loss_streak = 0;
    bool new_loss = false;
    bool changed = false;  // an entry must be saved
};
AccountsResult update_account_figures(StatefulState& state, const std::vector<AccountReading>& accounts,
                                      std::int64_t week_id, UnixSeconds day);

}  // namespace vb
