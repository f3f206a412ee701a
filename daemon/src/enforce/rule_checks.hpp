#pragma once
// The ten rule checks of the single rule set, the week's result and the
// streak of losing trades they read, and the detail text of a breach. Pure:
// no lock, no file, no clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/group_ledger.hpp"
#include "state/rule_config.hpp"
#include "state/stateful_store.hpp"

namespace vb {

// What the checks read of one broker group.
struct GroupFigures {
    GroupTotals totals;
    double week_pnl = 0;
    std::uint32_t loss_streak = 0;
};

// The keys of every breached rule, in the fixed check order.
std::vector<std::string> breached_rule_keys(const RuleConfig& rules, const GroupFigures& figures);

// "weekly_loss" and "weekly_profit_target" release at the weekly boundary.
bool is_weekly_breach_key(std::string_view key);

// The trading week an instant belongs to: the ISO week (year * 100 + week)
// of the Friday 17:00 US Eastern boundary that ends it. It changes at the
// boundary that releases the weekly locks, so a week's figures start afresh
// exactly when its weekly locks end.
std::int64_t trading_week_id(UnixSeconds now);

// The week's trading result of one account: its equity against the week's
// anchor, less the cash moved in or out since. Within a trading day the
// day's realized result tells trading from cash: whatever the balance moved
// beyond it is a deposit or a withdrawal. Across a day boundary the realized
// result starts afresh, and what the ended day did after its last reading
// (the last minute, or while the service was not running) looks like a cash
// move: a rise there counts as cash, a fall as a trading loss. A new week
// (or a first reading) is anchored so that it holds the day's realized
// result and such a fall. A reading of another trading day (`realized`
// none) changes nothing. A balance that was not read moves no cash figure:
// the last one read stands in for it, moved by what was realized since, and
// the next balance read is compared with that last one. `day` is the trading
// day the reading belongs to; call this before the loss streak moves
// `last_realized` on. `changed` tells the caller to save the statistics.
struct WeekResult {
    double week_pnl = 0;
    bool changed = false;
};
WeekResult update_week_result(GroupStateful& entry, std::int64_t week_id, const AccountReading& reading, UnixSeconds day);

// The week's result of an account from the broker's own week figure: its
// `weekRealizedPnL` and the open result's move since the week's anchor in
// `entry` (a lot carried into the week counts only what it moved in it), so
// that no cash move and no time the service was not running can move it.
// Call it after `update_week_result`. None when the account did not
// answer one in the trading day of the poll, in the weekend close (trading
// days starting Friday or Saturday 17:00, no trade date of the broker's),
// and on the week's first trade date when it differs from the day's realized
// result (still the ended week's).
std::optional<double> broker_week_result(const GroupStateful& entry, std::int64_t week_id, const AccountReading& reading,
                                         UnixSeconds day);

// Brings the loss streak up to date with an account's reading (its realized
// result present) in the trading day starting at `day`; true when the entry
// must be saved. A trade counts once, when it closes, with everything
// realized since the last trade closed: lower is a losing trade, higher a
// winning one, a move of 0.01 or less neither. It closes when the account's
// own position falls back to a size it rose from (flat, or the lot it held
// before adding one); when the account holds nothing and the fills show a
// new round trip (the session's: fills name no account); or when its cash
// result is read with the account flat and fills listed since the last close
// (the round trip the fills then show counts nothing again). A close read
// before its cash result takes the result read soon after it, its closing
// fill listed by then or not. A result that moves while a lot is open (a
// partial close) waits for the next close; one with no fill since the last
// close (a fee or a correction, also before the day's first fill) is no
// trade. A new day's first reading sets the day's start: a position held
// into it is a trade opened from flat, and a trade that closed without its
// result read before the day ended (its close read, or the service not
// running) still counts: `unread_result` is what the balance moved beyond
// the realized results since the last balance read (the ended day's rest),
// a fall of it the trade's loss.
bool update_loss_streak(GroupStateful& entry, const AccountReading& reading, UnixSeconds day,
                        std::optional<double> unread_result = std::nullopt);

// A group's week result (the sum of its accounts', each the broker's own
// where it answers one, else told from the balance) and loss streak (the
// longest of its accounts'), each account's entry brought up to date, and
// whether one of them showed a new loss (the group's cooldown starts). An
// account listed by several sessions follows the latest of their readings
// (the highest `read_order`); a reading older than the one its figures last
// followed changes nothing, so no session's older view undoes a close.
struct AccountsResult {
    double week_pnl = 0;
    std::uint32_t loss_streak = 0;
    bool new_loss = false;
    bool changed = false;  // an entry must be saved
};
AccountsResult update_account_figures(StatefulState& state, const std::vector<AccountReading>& accounts,
                                      std::int64_t week_id, UnixSeconds day);

// The shortest decimal text that reads back as `value`, without an exponent
// and without a fraction for whole numbers.
std::string format_money(double value);

// "group=..., pnl=..., trades=..., ..., psi=..." of a breach.
std::string breach_detail(std::string_view group, const GroupFigures& figures);

}  // namespace vb
