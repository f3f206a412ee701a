#include "flatten/pre_block_flatten.hpp"

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "flatten/closing.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_store.hpp"
#include "tradovate/answer_fields.hpp"
#include "tradovate/broker_group.hpp"
#include "tradovate/broker_hosts.hpp"
#include "tradovate/rest_client.hpp"

namespace vb {
namespace {

Exposure unreadable(const std::string& session_key, const std::string& detail) {
    log_event("flatten_failed", detail);
    set_flatten_verified(session_key, false);
    return Exposure::unreadable;
}

// An OAuth session signs in with the token the session store now holds.
Auth current_auth(const std::string& session_key, const Auth& auth) {
    const auto* oauth = std::get_if<OAuthAuth>(&auth);
    if (oauth == nullptr) return auth;
    OAuthAuth current = *oauth;
    if (auto stored = stored_access_token(session_key)) current.access_token = *stored;
    return current;
}

}  // namespace

Exposure pre_block_flatten(const std::string& session_key, const Auth& auth, bool close_consent) {
    if (!is_tradovate_group(auth_group(auth))) return Exposure::flat;

    auto client = make_broker_client();
    if (!client) return unreadable(session_key, fmt::format("{}: cannot get token for pre-block flatten: http client: {}", session_key, client.error()));
    AccessTokenCache fresh;
    const auto token = request_access_token(**client, current_auth(session_key, auth), fresh);
    if (!token) return unreadable(session_key, fmt::format("{}: cannot get token for pre-block flatten: {}", session_key, token.error()));

    const BrokerAccess broker{**client, broker_bases(auth_demo(auth)).rest, *token};
    const auto list = broker_get_json(broker.client, broker.rest_base + "/account/list", broker.token);
    if (!list) return unreadable(session_key, fmt::format("{}: cannot list accounts for pre-block flatten: {}", session_key, list.error()));
    std::vector<std::int64_t> account_ids;
    for (const auto& account : read_account_list(*list)) account_ids.push_back(account.id);

    const Exposure exposure =
        close_consent ? consented_close(session_key, broker, account_ids) : observe_exposure(session_key, broker, account_ids);
    set_flatten_verified(session_key, exposure == Exposure::flat);
    return exposure;
}

}  // namespace vb
