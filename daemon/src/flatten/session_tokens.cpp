#include "flatten/session_tokens.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

namespace vb {
namespace {

long long whole_seconds(SessionTokens::Clock::duration d) {
    return std::chrono::ceil<std::chrono::seconds>(d).count();
}

}  // namespace

void SessionTokens::keep(const std::string& session_key, const std::string& token) {
    std::lock_guard hold(mutex_);
    sessions_[session_key].token = token;
}

void SessionTokens::refused(const std::string& session_key, const std::string& token) {
    std::lock_guard hold(mutex_);
    const auto found = sessions_.find(session_key);
    if (found != sessions_.end() && found->second.token == token) found->second.token.reset();
}

BrokerResult<std::string> SessionTokens::token_for(const std::string& session_key,
                                                   const std::function<BrokerResult<std::string>()>& sign_in,
                                                   Clock::time_point now) {
    {
        std::lock_guard hold(mutex_);
        Session& session = sessions_[session_key];
        if (session.token) return *session.token;
        if (session.next_sign_in && now < *session.next_sign_in) {
            return std::unexpected(fmt::format("sign-in held back for {}s", whole_seconds(*session.next_sign_in - now)));
        }
        // Taken before the request goes out, so that checks running at the
        // same time do not sign in beside it.
        session.next_sign_in = now + session.wait;
    }
    auto token = sign_in();
    std::lock_guard hold(mutex_);
    Session& session = sessions_[session_key];
    if (token) {
        session.token = *token;
        session.next_sign_in = now + sign_in_spacing;
        session.wait = sign_in_spacing;
    } else {
        session.next_sign_in = now + session.wait;
        fmt::print(stderr, "[flatten] {}: sign-in refused, the next one in {}s: {}\n", session_key,
                   whole_seconds(session.wait), token.error());
        session.wait = std::min<Clock::duration>(session.wait * 2, longest_wait);
    }
    return token;
}

}  // namespace vb
