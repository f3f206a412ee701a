#include "figures/loss_streak.hpp"

#include <algorithm>

#include "figures/close_rule.hpp"
#include "figures/result_margin.hpp"
#include "figures/trips.hpp"

namespace vb {
namespace {

// What the fills' prices tell of the trips a reading closed: a loss when
// one of them lost (their order is not known, so a loss counts whatever
// came with it), a win when one won, a scratch when all broke even.
enum class TripVerdict { unknown, loss, win, scratch };

TripVerdict verdict_of(const TripResults& results) {
    // Prices make results exact to well within this; a move below it is none.
    constexpr double price_margin = 1e-9;
    if (results.empty() || std::any_of(results.begin(), results.end(), [](const auto& r) { return !r; })) {
        return TripVerdict::unknown;
    }
    const auto any = [&](auto test) { return std::any_of(results.begin(), results.end(), [&](const auto& r) { return test(*r); }); };
    if (any([](double r) { return r < -price_margin; })) return TripVerdict::loss;
    if (any([](double r) { return r > price_margin; })) return TripVerdict::win;
    return TripVerdict::scratch;
}

// The trade that closed at this reading: its result is what its fills'
// prices tell, else the move since the last close, and one that did not
// move yet takes the cash result read soon after it.
void count_close(GroupStateful& entry, double realized, const AccountReading& reading,
                 TripVerdict verdict = TripVerdict::unknown) {
    const bool told = verdict != TripVerdict::unknown;
    if (told ? verdict == TripVerdict::loss : realized < *entry.realized_at_close - result_margin) {
        ++entry.loss_streak;
    } else if (told ? verdict == TripVerdict::win : realized > *entry.realized_at_close + result_margin) {
        entry.loss_streak = 0;
    }
    entry.result_due = !told && !moved(realized, *entry.realized_at_close);
    entry.result_in_balance = false;
    entry.realized_at_close = realized;
    entry.fills_at_close = reading.fills;
}

// The result of a trade of an ended day that waits for it: a fall beyond
// the realized results is its loss, a rise no cash can be in its win.
bool took_ended_days_result(GroupStateful& entry, std::optional<UnreadResult> unread_result) {
    if (!unread_result) return false;
    if (unread_result->value < -result_margin) {
        ++entry.loss_streak;
    } else if (unread_result->trading_only && unread_result->value > result_margin) {
        entry.loss_streak = 0;
    } else {
        return false;
    }
    entry.result_due = false;
    entry.result_in_balance = false;
    return true;
}

// The account held contracts at the last reading and holds none now: its
// trips closed, also those of lots whose contract no position names.
bool went_flat(const GroupStateful& entry, const AccountReading& reading) {
    return entry.last_open_size.value_or(0) > 0 && reading.open_size == 0;
}

void update_closes(GroupStateful& entry, double realized, const AccountReading& reading, std::optional<UnreadResult> unread_result) {
    if (entry.result_due && entry.result_in_balance && took_ended_days_result(entry, unread_result)) {
        entry.realized_at_close = realized;
        entry.fills_at_close = reading.fills;
    }
    // An earlier form kept no fill count, and a list that got shorter was
    // trimmed: either way no fill beyond the ones listed now is known.
    const std::uint32_t fills_before = std::min(entry.fills_at_close.value_or(reading.fills), reading.fills);
    entry.fills_at_close = fills_before;
    const bool result_moved = moved(realized, *entry.realized_at_close);
    TripsSeen trips = match_trips(entry, reading);
    // A trade counted from its cash result waits for its round trip until
    // the account opens a position again.
    if (entry.last_open_size == 0 && reading.open_size > 0) entry.closes_ahead = 0;
    const std::uint32_t cash_late = std::min(trips.unmatched, entry.closes_ahead);
    entry.closes_ahead -= cash_late;
    trips.unmatched -= cash_late;
    trips.unmatched_results.erase(trips.unmatched_results.begin(), trips.unmatched_results.begin() + cash_late);
    // The round trip of a close that waits for its result tells it.
    const TripVerdict late_verdict = verdict_of(trips.late_results);
    const bool result_came = entry.result_due && (result_moved || late_verdict != TripVerdict::unknown);
    if (result_came) count_close(entry, realized, reading, late_verdict);
    // Of a session listing several accounts, a round trip no position of
    // this account closed is its own when its realized result moved with it;
    // else it may be another's, and counts by this account's cash result.
    const bool trips_own = reading.sole_account || result_moved;
    TripResults closed_results = trips.closed_results;
    if (trips.unmatched > 0) {
        const TripResults& unmatched = trips_own ? trips.unmatched_results : TripResults{std::nullopt};
        closed_results.insert(closed_results.end(), unmatched.begin(), unmatched.end());
    }
    const TripVerdict verdict = trips.close_unlisted ? TripVerdict::unknown : verdict_of(closed_results);
    const CloseSigns signs{
        .own_close = trips.closed || went_flat(entry, reading),
        .unmatched_trips = trips.unmatched > 0,
        .trips_told = verdict_of(trips.unmatched_results) != TripVerdict::unknown,
        .sole_account = reading.sole_account,
        .flat = reading.open_size == 0,
        .result_came = result_came,
        .fills_since_close = reading.fills > fills_before,
        .result_moved = result_moved,
        .listed_late = trips.listed_late + cash_late > 0,
    };
    switch (close_outcome(signs)) {
        case CloseOutcome::closed_by_cash:
            ++entry.closes_ahead;
            [[fallthrough]];
        case CloseOutcome::trade_closed:
            count_close(entry, realized, reading, verdict);
            break;
        case CloseOutcome::fee_of_counted_close:
            entry.realized_at_close = realized;
            entry.fills_at_close = reading.fills;
            break;
        case CloseOutcome::none:
            break;
    }
}

// A trade that closed in the ended day, or across its end, without its
// result read in it: a fall of the balance beyond the new day's realized
// result is that result, now or when the balance shows it; else it takes
// what the new day realizes (from 0, its start), now or at the next result
// read.
void count_carried_close(GroupStateful& entry, double realized, const AccountReading& reading,
                         std::optional<UnreadResult> unread_result) {
    if (took_ended_days_result(entry, unread_result)) return;
    entry.realized_at_close = 0;
    count_close(entry, realized, reading);
    entry.result_in_balance = entry.result_due;
}

}  // namespace

bool update_loss_streak(GroupStateful& entry, const AccountReading& reading, UnixSeconds day,
                        std::optional<UnreadResult> unread_result) {
    const GroupStateful before = entry;
    const double realized = *reading.realized;
    const bool same_day = entry.last_realized && entry.last_day == day;
    const bool counting = entry.realized_at_close && entry.last_round_trips && entry.contract_trips;
    if (!same_day || !counting) {
        const bool carried_close = counting && (entry.result_due || trip_closed_since(entry, reading));
        // What was realized and listed before belongs to no trade of the day;
        // a position held into it is one opened from flat.
        entry.realized_at_close = realized;
        entry.fills_at_close = reading.fills;
        entry.closes_ahead = 0;
        entry.result_due = false;
        entry.result_in_balance = false;
        entry.trips_ahead.clear();
        if (carried_close) count_carried_close(entry, realized, reading, unread_result);
    } else {
        update_closes(entry, realized, reading, unread_result);
    }
    entry.last_realized = realized;
    entry.last_day = day;
    entry.last_round_trips = reading.round_trips;
    entry.last_open_size = reading.open_size;
    entry.positions = reading.positions;
    entry.contract_trips = reading.contract_trips;
    return entry != before;
}

}  // namespace vb
