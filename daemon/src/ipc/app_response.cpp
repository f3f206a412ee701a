#include "ipc/app_response.hpp"

#include "json/record.hpp"

template <>
struct json::Record<vb::BrokerGroupStatus> {
    using R = vb::BrokerGroupStatus;
    static constexpr std::string_view name = "BrokerGroupStatus";
    static constexpr auto members = std::tuple{
        json::required("group", &R::group),
        json::required("enforcing", &R::enforcing),
        json::required("breach_locked", &R::breach_locked),
        json::required("breach_pending", &R::breach_pending),
        json::required("schedule_locked", &R::schedule_locked),
        json::required("cloud_locked", &R::cloud_locked),
        json::required("release_at", &R::release_at),
        json::required("hosts_blocked", &R::hosts_blocked),
        json::required("firewall_blocked", &R::firewall_blocked),
        json::required("accounts_capped", &R::accounts_capped),
        json::required("flatten_verified", &R::flatten_verified),
    };
};

template <>
struct json::Record<vb::DaemonStatus> {
    using R = vb::DaemonStatus;
    static constexpr std::string_view name = "DaemonStatus";
    static constexpr auto members = std::tuple{
        json::required("enforcing", &R::enforcing),
        json::required("lock_active", &R::lock_active),
        json::required("elevated", &R::elevated),
        json::required("brokers", &R::brokers),
        json::required("cloud_relay_pending", &R::cloud_relay_pending),
        json::required("blocked_attempt_sequence", &R::blocked_attempt_sequence),
        json::required("blocked_attempt_at", &R::blocked_attempt_at),
        json::required("lock_state_unsaved", &R::lock_state_unsaved),
        json::required("rules_store_unreadable", &R::rules_store_unreadable),
    };
};

template <>
struct json::Record<vb::FeedSnapshot> {
    using R = vb::FeedSnapshot;
    static constexpr std::string_view name = "FeedSnapshot";
    static constexpr auto members = std::tuple{
        json::required("connected", &R::connected),
        json::required("authenticated", &R::authenticated),
        json::required("broker", &R::broker),
        json::required("account_id", &R::account_id),
        json::required("pnl", &R::pnl),
        json::required("trade_count", &R::trade_count),
        json::required("psi", &R::psi),
        json::required("round_trips", &R::round_trips),
        json::required("win_rate", &R::win_rate),
        json::required("risk_reward", &R::risk_reward),
        json::required("consecutive_losses", &R::consecutive_losses),
        json::required("accounts", &R::accounts),
        json::required("last_error", &R::last_error),
    };
};

template <>
struct json::Record<vb::ErrorReply> {
    static constexpr std::string_view name = "Error";
    static constexpr auto members = std::tuple{json::required("message", &vb::ErrorReply::message)};
};

namespace vb {
namespace {

// Each reply's opening up to its tag, in the order of the alternatives.
constexpr std::string_view reply_openings[] = {
    R"({"type":"pong")", R"({"type":"status")", R"({"type":"feed")", R"({"type":"rules")", R"({"type":"error")",
};
static_assert(std::size(reply_openings) == std::variant_size_v<AppResponse>);

// A connection keeps the room of its last reply for the next one, up to this.
constexpr std::size_t kept_reply_room = 64 * 1024;

void append_app_response(std::string& out, const AppResponse& response) {
    out += reply_openings[response.index()];
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (!std::is_same_v<T, PongReply>) json::Codec<T>::append_members(out, payload, true);
        },
        response);
    out += '}';
}

}  // namespace

std::string write_app_response(const AppResponse& response) {
    std::string out;
    append_app_response(out, response);
    return out;
}

std::string_view app_response_text(const AppResponse& response, std::string& written) {
    static const std::string pong = write_app_response(PongReply{});
    if (std::holds_alternative<PongReply>(response)) return pong;
    if (written.capacity() > kept_reply_room) std::string().swap(written);
    written.clear();
    append_app_response(written, response);
    return written;
}

ErrorReply bad_request_reply(const std::string& fault) { return ErrorReply{"bad request: " + fault}; }

ErrorReply unauthorized_reply() {
    return ErrorReply{"unauthorized: this command requires the IPC capability token"};
}

}  // namespace vb
