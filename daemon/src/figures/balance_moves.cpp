#include "figures/balance_moves.hpp"

namespace vb {
namespace {

// The day's realized result read with the last balance, when that was read
// in the trading day `day` (an earlier form read it with `last_realized`).
std::optional<double> realized_at_balance(const GroupStateful& entry, UnixSeconds day) {
    const std::optional<double> at = entry.balance_realized ? entry.balance_realized : entry.last_realized;
    const std::optional<std::int64_t> on = entry.balance_realized ? entry.balance_day : entry.last_day;
    return on == day ? at : std::nullopt;
}

}  // namespace

double realized_since_balance(const GroupStateful& entry, double realized, UnixSeconds day) {
    const std::optional<double> at = realized_at_balance(entry, day);
    return at ? realized - *at : realized;
}

bool balance_read_in_day(const GroupStateful& entry, UnixSeconds day) { return realized_at_balance(entry, day).has_value(); }

std::optional<double> balance_beyond_realized(const GroupStateful& entry, const AccountReading& reading, UnixSeconds day) {
    if (reading.balance_unread || !reading.realized || !entry.last_balance) return std::nullopt;
    return reading.balance - *entry.last_balance - realized_since_balance(entry, *reading.realized, day);
}

}  // namespace vb
