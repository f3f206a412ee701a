#include "figures/account_figures.hpp"

#include <algorithm>
#include <optional>

#include "figures/loss_streak.hpp"
#include "figures/unread_result.hpp"
#include "figures/week_result.hpp"

namespace vb {
namespace {

// The week's result of a reading, the broker's own where it can be this
// week's; the balance's is kept up to date beside it, to fall back on.
WeekResult read_week(GroupStateful& entry, const AccountReading& reading, std::int64_t week_id, UnixSeconds day) {
    const WeekResult told = update_week_result(entry, week_id, reading, day);
    return {broker_week_result(entry, week_id, reading, day).value_or(told.week_pnl), told.changed};
}

}  // namespace

AccountFigures read_account_figures(GroupStateful& entry, const AccountReading& reading, std::int64_t week_id,
                                    UnixSeconds day) {
    entry.read_order = reading.read_order;
    const std::optional<UnreadResult> unread =
        reading.realized ? unread_result(entry, reading, week_id, day) : std::nullopt;
    const WeekResult week = read_week(entry, reading, week_id, day);
    const std::uint32_t streak = entry.loss_streak;
    bool streak_changed = false;
    if (reading.realized) {
        streak_changed = update_loss_streak(entry, reading, day, unread);
        streak_changed = keep_week_figure(entry, reading, week_id, day) || streak_changed;
    }
    return {week.week_pnl, entry.loss_streak, entry.loss_streak > streak, entry.result_due, week.changed || streak_changed};
}

AccountsResult update_account_figures(StatefulState& state, const std::vector<AccountReading>& accounts,
                                      std::int64_t week_id, UnixSeconds day) {
    AccountsResult result;
    for (const AccountReading& account : accounts) {
        GroupStateful& kept = stateful_entry(state, account.account);
        AccountFigures figures;
        if (account.read_order >= kept.read_order) {
            figures = read_account_figures(kept, account, week_id, day);
        } else {
            // An older reading than the figures follow is only read: the
            // week it shows, on a copy.
            GroupStateful older = kept;
            figures.week_pnl = read_week(older, account, week_id, day).week_pnl;
            figures.loss_streak = kept.loss_streak;
        }
        result.week_pnl += figures.week_pnl;
        result.loss_streak = std::max(result.loss_streak, figures.loss_streak);
        result.new_loss = result.new_loss || figures.new_loss;
        result.changed = result.changed || figures.changed;
    }
    return result;
}

}  // namespace vb
