#pragma once
// What an account's balance moved beside its realized result: a deposit or a
// withdrawal within a trading day, or what an ended day did after its last
// reading.

#include <optional>

#include "clock/trading_clock.hpp"
#include "state/group_ledger.hpp"
#include "state/stateful_store.hpp"

namespace vb {

// The day's realized result since the last balance that was read: all of it
// when that was read in another trading day than `day`.
double realized_since_balance(const GroupStateful& entry, double realized, UnixSeconds day);

// True when the last balance was read in the trading day `day`.
bool balance_read_in_day(const GroupStateful& entry, UnixSeconds day);

// What the balance moved since the last one read beyond the day's realized
// result: cash, or what an ended day did after its last reading. None when
// either balance or the realized result was not read.
std::optional<double> balance_beyond_realized(const GroupStateful& entry, const AccountReading& reading, UnixSeconds day);

}  // namespace vb
