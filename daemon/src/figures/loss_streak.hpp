#pragma once
// The streak of losing trades of one account, brought up to date with each
// of its readings.

#include <optional>

#include "clock/trading_clock.hpp"
#include "figures/unread_result.hpp"
#include "state/group_ledger.hpp"
#include "state/stateful_store.hpp"

namespace vb {

// Brings the loss streak up to date with an account's reading (its realized
// result present) in the trading day starting at `day`; true when the entry
// must be saved. A trade counts once, when it closes. A trade is a trip of
// its contract from flat to flat: it closes when one of the account's own
// positions goes flat or reverses (a lot added or taken off on the way is
// part of it); when the fills show a new round trip the account's
// positions did not (the session's: fills name no account) and the session
// lists this account alone, the account holds nothing, or its realized
// result moved with it; or when its cash result is read with the account
// flat and fills listed since the last close (the round trip the fills then
// show counts nothing again). Whether it lost comes from its fills' prices
// where they tell it (no fee and no cash move is in them), else from
// everything realized since the last trade closed: lower is a losing trade,
// higher a winning one, a move of 0.01 or less neither. A close whose
// result its fills do not tell, read before its cash result, takes the
// result read soon after it, its closing fill listed by then or not. A
// result that moves while a lot is open (a partial exit) waits for the
// trip's close; one with no fill since the last close (a fee or a
// correction, also before the day's first fill) is no trade. A new day's
// first reading sets the day's start: a position held into it is a trade
// opened from flat, and a trade that closed without its result read before
// the day ended (its close read, or the service not running) still counts
// with `unread_result`, what the ended day did after its last reading: a
// fall of it is the trade's loss, and a rise the broker's week figure shows
// its win.
bool update_loss_streak(GroupStateful& entry, const AccountReading& reading, UnixSeconds day,
                        std::optional<UnreadResult> unread_result = std::nullopt);

}  // namespace vb
