#pragma once
// Whether a reading of an account closes one of its trades, told from what
// the broker's answers show since the last close.

namespace vb {

// What one reading shows against the account's last close.
struct CloseSigns {
    bool own_close = false;          // a position of its went flat or reversed: a trip closed
    bool unmatched_trips = false;    // round trips listed that none of its positions closed
    bool trips_told = false;         // their fills' prices tell their results
    bool sole_account = false;       // the session lists this account alone: its fills are this account's
    bool flat = false;               // it holds nothing
    bool result_came = false;        // the result a counted close waited for came with this reading
    bool fills_since_close = false;  // fills listed since the last close
    bool result_moved = false;       // its realized result moved since the last close
    bool listed_late = false;        // round trips listed of trips already counted
};

enum class CloseOutcome {
    none,
    trade_closed,          // a trade closed: it counts now
    closed_by_cash,        // a trade closed, its round trip not listed yet: it counts now, the round trip later adds nothing
    fee_of_counted_close,  // what was realized since belongs to the close already counted
};

CloseOutcome close_outcome(const CloseSigns& signs);

}  // namespace vb
