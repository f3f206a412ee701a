#pragma once
// What an account's trading did that its realized results read since its
// last reading do not hold: the rest of an ended day after its last
// reading, the result of a trade that closed across the day's end.

#include <cstdint>
#include <optional>

#include "clock/trading_clock.hpp"
#include "state/group_ledger.hpp"
#include "state/stateful_store.hpp"

namespace vb {

struct UnreadResult {
    double value = 0;
    // Told by the broker's week figure, which no cash move is in: a rise is
    // trading too. Told by the balance, a rise may be a deposit.
    bool trading_only = false;
};

// From the move of the broker's week figure since the last reading, where
// both readings answered one of the same week, beyond what was realized
// since; else from the balance's move beyond the realized result. None when
// neither can be read.
std::optional<UnreadResult> unread_result(const GroupStateful& entry, const AccountReading& reading, std::int64_t week_id,
                                          UnixSeconds day);

// Keeps the broker's week figure of a reading for the next one; true when
// the entry changed.
bool keep_week_figure(GroupStateful& entry, const AccountReading& reading, std::int64_t week_id, UnixSeconds day);

}  // namespace vb
