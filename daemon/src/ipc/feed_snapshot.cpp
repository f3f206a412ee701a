#include "ipc/feed_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vb {
namespace {

bool visible_to(const std::optional<std::string>& owner, const std::optional<std::string>& user_id) {
    return !owner || (user_id && *owner == *user_id);
}

bool live(const FeedEntry& e) { return e.connected && !e.degraded; }

std::optional<std::string> last_error(const std::vector<const FeedEntry*>& sessions,
                                      const std::optional<ConnectionNotice>& notice,
                                      const std::optional<std::string>& user_id) {
    if (notice && visible_to(notice->owner_user_id, user_id)) return notice->message;
    for (const FeedEntry* e : sessions) {
        if (e->health_message) return e->health_message;
        if (e->poll_error) return e->poll_error;
    }
    return std::nullopt;
}

}  // namespace

FeedSnapshot feed_snapshot(const FeedRegistry& registry, const std::optional<std::string>& user_id) {
    // The registry is ordered by session key, byte by byte.
    std::vector<const FeedEntry*> sessions;
    for (const auto& [key, entry] : registry.feeds) {
        if (visible_to(entry.owner_user_id, user_id)) sessions.push_back(&entry);
    }

    FeedSnapshot snap;
    for (const FeedEntry* e : sessions) {
        auto accounts = e->accounts;
        std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        snap.accounts.insert(snap.accounts.end(), accounts.begin(), accounts.end());
    }
    if (!snap.accounts.empty()) snap.account_id = snap.accounts.front().id;
    snap.last_error = last_error(sessions, registry.connection_notice, user_id);
    if (sessions.empty()) return snap;

    snap.connected = std::any_of(sessions.begin(), sessions.end(), [](const FeedEntry* e) { return live(*e); });
    snap.authenticated = std::any_of(sessions.begin(), sessions.end(),
                                     [](const FeedEntry* e) { return e->authenticated && !e->degraded; });
    const auto named = std::find_if(sessions.begin(), sessions.end(), [](const FeedEntry* e) { return live(*e); });
    snap.broker = (named != sessions.end() ? *named : sessions.front())->broker;

    double weighted_win = 0;
    double weighted_rr = 0;
    for (const FeedEntry* e : sessions) {
        snap.pnl += e->realized_pnl + e->open_pnl;
        snap.trade_count += e->trade_count;
        snap.round_trips += e->round_trip_count;
        if (!std::isnan(e->psi)) snap.psi = std::min(snap.psi, e->psi);
        weighted_win += e->round_trip_count * e->win_rate;
        weighted_rr += e->round_trip_count * e->risk_reward;
        snap.consecutive_losses = std::max(snap.consecutive_losses, e->consecutive_losses);
    }
    if (snap.round_trips > 0) {
        snap.win_rate = weighted_win / snap.round_trips;
        snap.risk_reward = weighted_rr / snap.round_trips;
    }
    return snap;
}

}  // namespace vb
