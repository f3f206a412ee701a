/*
 * Takes one session from its stored credentials to an exposure verdict: client, token, account
 * list, then the look or the close in closing.cpp, each step needing the one before. A step that
 * fails ends the call through `unreadable`, so that early exits leave the same traces as a
 * finished look: a finding where something went wrong and an updated flatten record. Token
 * handling differs by kind of session, since only password sessions use the shared
 * `SessionTokens`.
 */
#include "flatten/pre_block_flatten.hpp"

#include <fmt/core.h>

#include "broker_api/answer_fields.hpp"
#include "broker_api/broker_hosts.hpp"
#include "broker_api/rest_client.hpp"
#include "flatten/closing.hpp"
#include "pal/clock.hpp"
#include "state/broker_group.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

// The broker's answer to a token it no longer takes.
constexpr int token_refused_status = 401;

// Withdraws the flatten record as well as writing the finding. Otherwise a true from an earlier
// look would remain, and the cloud lock gate, which consults that record, could go on treating the
// session as settled.
Exposure unreadable(const std::string& session_key, const std::string& detail, FindingRows& findings) {
    findings.write("flatten_failed", session_key, detail);
    set_flatten_verified(session_key, false);
    return Exposure::unreadable;
}

// An OAuth session signs in with the token the session store now holds.
Auth current_auth(const std::string& session_key, const Auth& auth) {
    // `auth` was read earlier and its token may have been replaced in the store since. With none
    // stored, the token it came with is used; a session of another kind passes through unchanged.
    const auto* oauth = std::get_if<OAuthAuth>(&auth);
    if (oauth == nullptr) return auth;
    OAuthAuth current = *oauth;
    if (auto stored = stored_access_token(session_key)) current.access_token = *stored;
    return current;
}

// An OAuth session's own token; a password session's live one, or a paced
// sign-in.
BrokerResult<std::string> session_token(http::Client& client, const std::string& session_key, const Auth& auth,
                                        SessionTokens& tokens) {
    // The cache starts empty and ends with the call, so no token is kept here; for password
    // sessions that is the job of `tokens`, which gets the sign-in as a callback.
    const auto sign_in = [&] {
        AccessTokenCache fresh;
        return request_access_token(client, current_auth(session_key, auth), fresh);
    };
    if (std::holds_alternative<OAuthAuth>(auth)) return sign_in();
    return tokens.token_for(session_key, sign_in, pal::monotonic_now());
}

// The refusal is kept beside the list because the error alone is only text to the caller, which
// must tell a refused token from other failures.
struct AccountList {
    BrokerResult<json::Value> list;
    bool token_refused = false;
};

AccountList list_accounts(http::Client& client, const std::string& rest_base, const std::string& token) {
    const http::Request request = broker_get_request(rest_base + "/account/list", token);
    const auto answer = client.send(request);
    // Without any answer `token_refused` stays false, so a failed connection does not cost the
    // session its token.
    return AccountList{broker_json_answer("GET", request, answer), answer && answer->status == token_refused_status};
}

}  // namespace

Exposure pre_block_flatten(const std::string& session_key, const Auth& auth, bool close_consent, BrokerChecks& checks) {
    if (!is_tradovate_group(auth_group(auth))) return Exposure::flat;

    const auto no_token = [&](const std::string& error) {
        return unreadable(session_key, fmt::format("{}: cannot get token for pre-block flatten: {}", session_key, error), checks.findings);
    };
    // Each call makes its own client, so sessions asked in parallel do not share one.
    // `BrokerAccess` only borrows it, so it has to live until the verdict is in.
    auto client = make_broker_client();
    if (!client) return no_token("http client: " + client.error());
    const std::string rest_base = broker_bases(auth_demo(auth)).rest;
    auto token = session_token(**client, session_key, auth, checks.tokens);
    if (!token) return no_token(token.error());
    AccountList accounts = list_accounts(**client, rest_base, *token);
    // Tried once only: a second refusal leaves `accounts.list` an error and ends as unreadable
    // below. OAuth sessions are left out, as their token was just taken from the store.
    if (accounts.token_refused && std::holds_alternative<PasswordAuth>(auth)) {
        // A kept token the broker no longer takes: once more with a new one.
        checks.tokens.refused(session_key, *token);
        // Must follow `refused`, which tells `tokens` not to hand out the same token again. The
        // pacing may still deny a new sign-in, which ends the call without a token.
        token = session_token(**client, session_key, auth, checks.tokens);
        if (!token) return no_token(token.error());
        accounts = list_accounts(**client, rest_base, *token);
    }
    if (!accounts.list) {
        return unreadable(session_key, fmt::format("{}: cannot list accounts for pre-block flatten: {}", session_key, accounts.list.error()),
                          checks.findings);
    }
    std::vector<std::int64_t> account_ids;
    for (const auto& account : read_account_list(*accounts.list)) account_ids.push_back(account.id);

    const BrokerAccess broker{**client, rest_base, *token};
    const Exposure exposure = close_consent ? consented_close(session_key, broker, account_ids, checks.findings)
                                            : observe_exposure(session_key, broker, account_ids, checks.findings);
    // Only flat sets the record to true; open and unreadable both set it to false.
    set_flatten_verified(session_key, exposure == Exposure::flat);
    return exposure;
}

}  // namespace vb
