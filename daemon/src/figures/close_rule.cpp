#include "figures/close_rule.hpp"

#include <array>

namespace vb {
namespace {

enum class Sign { yes, no, any };

bool fits(Sign sign, bool shown) { return sign == Sign::any || (sign == Sign::yes) == shown; }

struct CloseCase {
    Sign own_close, unmatched_trips, trips_told, sole_account, flat, result_came, fills_since_close, result_moved, listed_late;
    CloseOutcome outcome;
};

using enum Sign;
using enum CloseOutcome;

// The first case that fits the reading decides. Round trips are the
// session's, built from fills that name no account: of a session listing
// several accounts, one counts for this account while this account holds
// nothing, or when its realized result moved with it and the fills tell the
// trip's result (a partial exit of a lot it holds moves it too). A close
// read before its cash result takes the result read next (the waiting
// result), and a close read with it waits for a result of its own; a result
// that moves while a lot is open (a partial exit) waits for the trip's
// close, and one with no fill since the last close (a fee or a correction)
// is no trade.
constexpr std::array close_cases{
    //         own  trips told sole flat came fills moved late
    CloseCase{yes, any, any, any, any, any, any, any, any, trade_closed},
    CloseCase{no, yes, any, yes, any, any, any, any, any, trade_closed},
    CloseCase{no, yes, any, no, yes, any, any, any, any, trade_closed},
    CloseCase{no, yes, yes, no, no, any, any, yes, any, trade_closed},
    CloseCase{no, no, any, any, yes, no, yes, yes, no, closed_by_cash},
    CloseCase{no, no, any, any, yes, any, any, any, yes, fee_of_counted_close},
    CloseCase{any, any, any, any, any, any, any, any, any, none},
};

}  // namespace

CloseOutcome close_outcome(const CloseSigns& s) {
    for (const CloseCase& c : close_cases) {
        if (fits(c.own_close, s.own_close) && fits(c.unmatched_trips, s.unmatched_trips) && fits(c.trips_told, s.trips_told) &&
            fits(c.sole_account, s.sole_account) && fits(c.flat, s.flat) && fits(c.result_came, s.result_came) &&
            fits(c.fills_since_close, s.fills_since_close) && fits(c.result_moved, s.result_moved) &&
            fits(c.listed_late, s.listed_late)) {
            return c.outcome;
        }
    }
    return none;
}

}  // namespace vb
