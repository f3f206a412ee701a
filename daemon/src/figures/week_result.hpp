#pragma once
// The week's trading result of one account, told from its balance or taken
// from the broker's own week figure, and the trading week it belongs to.

#include <cstdint>
#include <optional>

#include "clock/trading_clock.hpp"
#include "state/group_ledger.hpp"
#include "state/stateful_store.hpp"

namespace vb {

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
// result and such a fall, and of the open result what it moved since the
// last reading before the week began (in the weekend close, the reading's
// own; with no reading of the week before, all of it: a lot carried into a
// week first read after it began counts its whole result). A reading of
// another trading day (`realized` none) changes nothing. A balance that was
// not read moves no cash figure: the last one read stands in for it, moved
// by what was realized since, and the next balance read is compared with
// that last one. `day` is the trading day the reading belongs to; call this
// before the loss streak moves `last_realized` on. `changed` tells the
// caller to save the statistics.
struct WeekResult {
    double week_pnl = 0;
    bool changed = false;
};
WeekResult update_week_result(GroupStateful& entry, std::int64_t week_id, const AccountReading& reading, UnixSeconds day);

// The broker's own week figure of a reading (`weekRealizedPnL`) where it can
// be this week's: none when the account did not answer one in the trading
// day of the poll, in the weekend close (trading days starting Friday or
// Saturday 17:00, no trade date of the broker's), and on the week's first
// trade date when it differs from the day's realized result (still the
// ended week's).
std::optional<double> brokers_week_figure(const AccountReading& reading, UnixSeconds day);

// The week's result of an account from the broker's own week figure: its
// `weekRealizedPnL` and the open result's move since the week's anchor in
// `entry` (a lot carried into the week counts what it moved in it), so
// that no cash move and no time the service was not running can move it.
// Call it after `update_week_result`. None where `brokers_week_figure` is.
std::optional<double> broker_week_result(const GroupStateful& entry, std::int64_t week_id, const AccountReading& reading,
                                         UnixSeconds day);

}  // namespace vb
