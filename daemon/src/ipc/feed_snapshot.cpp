#include "ipc/feed_snapshot.hpp"

#include <algorithm>
#include <cmath>

namespace vb {
namespace {

bool visible_to(const std::optional<std::string>& owner, const std::optional<std::string>& user_id) {
    return !owner || (user_id && *owner == *user_id);
}

bool live(const FeedSessionView& s) { return s.connected && !s.degraded; }

FeedSessionView session_view(const std::string& key, const FeedEntry& entry) {
    FeedSessionView view;
    view.key = key;
    view.owner_user_id = entry.owner_user_id;
    view.broker = entry.broker;
    view.accounts = entry.accounts;
    view.realized_pnl = entry.realized_pnl;
    view.open_pnl = entry.open_pnl;
    view.psi = entry.psi;
    view.win_rate = entry.win_rate;
    view.risk_reward = entry.risk_reward;
    view.trade_count = entry.trade_count;
    view.round_trip_count = entry.round_trip_count;
    view.consecutive_losses = entry.consecutive_losses;
    view.connected = entry.connected;
    view.authenticated = entry.authenticated;
    view.degraded = entry.degraded;
    view.health_message = entry.health_message;
    view.poll_error = entry.poll_error;
    return view;
}

std::optional<std::string> last_error(const std::vector<FeedSessionView>& sessions,
                                      const std::optional<ConnectionNotice>& notice,
                                      const std::optional<std::string>& user_id) {
    if (notice && visible_to(notice->owner_user_id, user_id)) return notice->message;
    for (const auto& s : sessions) {
        if (s.health_message) return s.health_message;
        if (s.poll_error) return s.poll_error;
    }
    return std::nullopt;
}

}  // namespace

FeedSnapshot fold_feed_sessions(std::vector<FeedSessionView> sessions, const std::optional<ConnectionNotice>& notice,
                                const std::optional<std::string>& user_id) {
    std::erase_if(sessions, [&](const FeedSessionView& s) { return !visible_to(s.owner_user_id, user_id); });
    std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

    FeedSnapshot snap;
    for (const auto& s : sessions) {
        auto accounts = s.accounts;
        std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        snap.accounts.insert(snap.accounts.end(), accounts.begin(), accounts.end());
    }
    if (!snap.accounts.empty()) snap.account_id = snap.accounts.front().id;
    snap.last_error = last_error(sessions, notice, user_id);
    if (sessions.empty()) return snap;

    snap.connected = std::any_of(sessions.begin(), sessions.end(), live);
    snap.authenticated = std::any_of(sessions.begin(), sessions.end(),
                                     [](const auto& s) { return s.authenticated && !s.degraded; });
    const auto named = std::find_if(sessions.begin(), sessions.end(), live);
    snap.broker = named != sessions.end() ? named->broker : sessions.front().broker;

    double weighted_win = 0;
    double weighted_rr = 0;
    for (const auto& s : sessions) {
        snap.pnl += s.realized_pnl + s.open_pnl;
        snap.trade_count += s.trade_count;
        snap.round_trips += s.round_trip_count;
        if (!std::isnan(s.psi)) snap.psi = std::min(snap.psi, s.psi);
        weighted_win += s.round_trip_count * s.win_rate;
        weighted_rr += s.round_trip_count * s.risk_reward;
        snap.consecutive_losses = std::max(snap.consecutive_losses, s.consecutive_losses);
    }
    if (snap.round_trips > 0) {
        snap.win_rate = weighted_win / snap.round_trips;
        snap.risk_reward = weighted_rr / snap.round_trips;
    }
    return snap;
}

FeedSnapshot feed_snapshot(const FeedRegistry& registry, const std::optional<std::string>& user_id) {
    std::vector<FeedSessionView> sessions;
    sessions.reserve(registry.feeds.size());
    for (const auto& [key, entry] : registry.feeds) sessions.push_back(session_view(key, entry));
    return fold_feed_sessions(std::move(sessions), registry.connection_notice, user_id);
}

}  // namespace vb
