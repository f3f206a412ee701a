#pragma once
// The service's answers on the pipe: one compact JSON object per reply, its
// `type` tag first and the payload's members beside it in declared order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "state/account_cache.hpp"
#include "state/rule_config.hpp"

namespace vb {

struct BrokerGroupStatus {
    std::string group;
    bool enforcing = false;
    bool breach_locked = false;
    bool breach_pending = false;
    bool schedule_locked = false;
    bool cloud_locked = false;
    std::optional<std::int64_t> release_at;
    bool hosts_blocked = false;
    bool firewall_blocked = false;
    bool accounts_capped = false;
    bool flatten_verified = false;

    bool operator==(const BrokerGroupStatus&) const = default;
};

struct DaemonStatus {
    bool enforcing = false;
    bool lock_active = false;
    bool elevated = false;
    std::vector<BrokerGroupStatus> brokers;
    bool cloud_relay_pending = false;
    std::uint64_t blocked_attempt_sequence = 0;
    std::optional<std::int64_t> blocked_attempt_at;
    // The lock state held differs from `state.json` (a save failed and is
    // being retried), or a running cooldown could not be written to
    // `cooldowns.json`.
    bool lock_state_unsaved = false;
    // `rules.db` could not be read at the start (another process holds it):
    // the rule set in force is the copy kept beside it, or none was kept.
    bool rules_store_unreadable = false;

    bool operator==(const DaemonStatus&) const = default;
};

struct FeedSnapshot {
    bool connected = false;
    bool authenticated = false;
    std::optional<std::string> broker;
    std::optional<std::int64_t> account_id;
    double pnl = 0;
    std::uint32_t trade_count = 0;
    double psi = 100.0;
    std::uint32_t round_trips = 0;
    double win_rate = 0;
    double risk_reward = 0;
    std::uint32_t consecutive_losses = 0;
    std::vector<AccountSnapshot> accounts;
    std::optional<std::string> last_error;

    bool operator==(const FeedSnapshot&) const = default;
};

struct PongReply {};
struct ErrorReply {
    std::string message;
};

using AppResponse = std::variant<PongReply, DaemonStatus, FeedSnapshot, RuleConfig, ErrorReply>;

// The reply's compact JSON text; the frame's body.
std::string write_app_response(const AppResponse& response);

// The same text without writing a pong, whose text is always the same: any
// other reply is written into `written`, which then holds the text and keeps
// its room (up to 64 KiB) for the next one.
std::string_view app_response_text(const AppResponse& response, std::string& written);

ErrorReply bad_request_reply(const std::string& fault);
ErrorReply unauthorized_reply();

}  // namespace vb
