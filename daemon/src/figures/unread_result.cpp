/*
 * Works out what an account gained or lost beyond its known realized results, from the broker's
 * week figure when two of the same week can be compared, else from the balance. The kept figure
 * must be compared before `keep_week_figure` replaces it.
 */
#include "figures/unread_result.hpp"

#include "figures/balance_moves.hpp"
#include "figures/week_result.hpp"

namespace vb {

std::optional<UnreadResult> unread_result(const GroupStateful& entry, const AccountReading& reading, std::int64_t week_id,
                                          UnixSeconds day) {
    const std::optional<double> figure = brokers_week_figure(reading, day);
    if (figure && entry.last_week_figure && entry.week_figure_week == week_id) {
        const bool same_day = entry.last_realized && entry.last_day == day;
        // Needs a realized result in the reading. If the week figure fell from 100 to 40 while the
        // day's result stayed at 20, -60 is left.
        const double realized_since = *reading.realized - (same_day ? *entry.last_realized : 0);
        return UnreadResult{*figure - *entry.last_week_figure - realized_since, true};
    }
    const std::optional<double> beyond = balance_beyond_realized(entry, reading, day);
    if (!beyond) return std::nullopt;
    return UnreadResult{*beyond, false};
}

bool keep_week_figure(GroupStateful& entry, const AccountReading& reading, std::int64_t week_id, UnixSeconds day) {
    const GroupStateful before = entry;
    entry.last_week_figure = brokers_week_figure(reading, day);
    // Without a figure the week is cleared too, so the next reading falls back on the balance.
    entry.week_figure_week = entry.last_week_figure ? std::optional<std::int64_t>(week_id) : std::nullopt;
    return entry != before;
}

}  // namespace vb
