#pragma once
// The access token each password session last signed in with, shared by the
// session's feed poller and the broker checks of locks, and the pacing of
// the checks' own sign-ins. A broker throttles a login that signs in over
// and over, and with it the feed that enforcement reads, so a check reuses
// the live token and signs in only when there is none or the broker refused
// it, at most once per session per 5 minutes; a refused sign-in doubles the
// wait.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "broker_api/rest_client.hpp"

namespace vb {

class SessionTokens {
public:
    using Clock = std::chrono::steady_clock;

    // The least time between two sign-ins of one session by the checks.
    static constexpr std::chrono::minutes sign_in_spacing{5};
    // Refusals double the wait up to this.
    static constexpr std::chrono::minutes longest_wait{60};

    // A token that just worked for the session.
    void keep(const std::string& session_key, const std::string& token);

    // The broker refused `token`: the next check signs in (when the pacing
    // lets it). A newer token kept meanwhile stays.
    void refused(const std::string& session_key, const std::string& token);

    // The session's live token, else the one `sign_in` gets, when the pacing
    // lets a sign-in go out at `now`; an error text when neither.
    BrokerResult<std::string> token_for(const std::string& session_key,
                                        const std::function<BrokerResult<std::string>()>& sign_in, Clock::time_point now);

private:
    struct Session {
        std::optional<std::string> token;
        std::optional<Clock::time_point> next_sign_in;
        Clock::duration wait = sign_in_spacing;
    };

    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
};

}  // namespace vb
