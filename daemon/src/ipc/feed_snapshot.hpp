#pragma once
// The `feed` reply: every broker session the current cloud user may see,
// folded into one summary.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/app_response.hpp"
#include "service/daemon_context.hpp"

namespace vb {

// What the fold reads of one session.
struct FeedSessionView {
    std::string key;
    std::optional<std::string> owner_user_id;
    std::string broker;
    std::vector<AccountSnapshot> accounts;
    double realized_pnl = 0;
    double open_pnl = 0;
    double psi = 100.0;
    double win_rate = 0;
    double risk_reward = 0;
    std::uint32_t trade_count = 0;
    std::uint32_t round_trip_count = 0;
    std::uint32_t consecutive_losses = 0;
    bool connected = false;
    bool authenticated = false;
    bool degraded = false;
    std::optional<std::string> health_message;
    std::optional<std::string> poll_error;
};

// The visible sessions folded; the notice shows when it is for everyone or
// for this user.
FeedSnapshot fold_feed_sessions(std::vector<FeedSessionView> sessions, const std::optional<ConnectionNotice>& notice,
                                const std::optional<std::string>& user_id);

// Takes the registry as held under its lock.
FeedSnapshot feed_snapshot(const FeedRegistry& registry, const std::optional<std::string>& user_id);

}  // namespace vb
