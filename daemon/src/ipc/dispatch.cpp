#include "ipc/dispatch.hpp"

#include <array>
#include <chrono>
#include <set>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/core.h>

#include "cloud/cloud_context.hpp"
#include "device_sync/broker_sessions.hpp"
#include "enforce/lock_in_force.hpp"
#include "enforce/manual_block_follow_up.hpp"
#include "eventlog/event_log.hpp"
#include "ipc/app_request.hpp"
#include "ipc/block_status.hpp"
#include "ipc/feed_snapshot.hpp"
#include "ipc/ipc_token.hpp"
#include "ipc/log_throttle.hpp"
#include "layers/group_locks.hpp"
#include "rules/rule_merge.hpp"
#include "rules/rules_in_force.hpp"
#include "runtime/runtime.hpp"
#include "state/account_cache.hpp"
#include "state/broker_group.hpp"
#include "state/session_key.hpp"
#include "state/session_store.hpp"
#include "state/sync_state.hpp"
#include "tradovate/broker_feed.hpp"

namespace vb {
namespace {

// A request that would wait longer than this for a record that others hold
// answers "busy" instead: behind a flood of requests, or while enforcement
// holds the lock state at slow work, it would hold its pipe place, and the
// new client it gives way to, for as long as that lasts. Only waits before
// any change are bounded, so a "busy" request has changed nothing; the waits
// after a change are on the feed registry and the rules, which every holder
// keeps only to copy or change them, never across a wait of its own.
constexpr std::chrono::seconds lock_wait_bound{2};

ErrorReply busy_reply() { return ErrorReply{"busy"}; }

asio::awaitable<FeedSnapshot> snapshot_for_user(const DaemonContext& context) {
    const auto user = current_cloud_user_id(context);
    auto guard = co_await context.feeds->mutex.lock();
    co_return feed_snapshot(context.feeds->value, user);
}

asio::awaitable<AppResponse> handle(const DaemonContext&, PingRequest) { co_return PongReply{}; }

asio::awaitable<AppResponse> handle(const DaemonContext& context, GetStatusRequest) {
    co_return co_await build_daemon_status(context, request_pool());
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, ApplyBlockRequest request) {
    std::set<std::string> groups;
    for (const Target& target : request.targets) groups.insert(target_group(target));
    const auto user = current_cloud_user_id(context);
    {
        // A block the app is told is "busy" is not lost: the app asks again,
        // or raises the lock in the cloud, which this service then applies.
        auto held = co_await context.state->edit_within(lock_wait_bound);
        if (!held) co_return busy_reply();
        StateSlot& slot = **held;
        const std::vector<std::string> targets(groups.begin(), groups.end());
        auto applied = co_await run_blocking_on(state_pool(), [&] { return apply_manual_block(slot, targets, user); });
        if (!applied) co_return ErrorReply{applied.error()};
    }
    // The lock holds and is saved: the trader has it now, whatever the broker
    // or the cloud take to answer the relay and the exposure check.
    co_await run_blocking([&groups] { mark_blocked_sessions_unverified(groups); });
    follow_up_manual_block(context, groups);
    co_return co_await build_daemon_status(context);
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, ConnectFeedRequest request) {
    const auto user = current_cloud_user_id(context);
    Auth auth = PasswordAuth{std::move(request.creds), request.broker.value_or(std::string(default_broker()))};
    co_await start_broker_feed(context, std::move(auth), user, true, SessionOrigin::local_pending);
    co_return co_await snapshot_for_user(context);
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, ConnectOAuthRequest request) {
    const auto user = current_cloud_user_id(context);
    {
        // A refused connection's notice for this user is answered by the new connection.
        auto guard = co_await context.feeds->mutex.lock_within(lock_wait_bound);
        if (!guard) co_return busy_reply();
        auto& notice = context.feeds->value.connection_notice;
        if (notice && (!notice->owner_user_id || (user && *notice->owner_user_id == *user))) notice.reset();
    }
    const std::string broker = request.broker.value_or(std::string(default_broker()));
    // One token serves both environments; the request's own flag is not used.
    for (const bool demo : std::array{true, false}) {
        Auth auth = OAuthAuth{request.access_token, demo, broker};
        co_await start_broker_feed(context, std::move(auth), user, true, SessionOrigin::local_pending);
    }
    co_return co_await snapshot_for_user(context);
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, GetFeedRequest) {
    const auto user = current_cloud_user_id(context);
    auto guard = co_await context.feeds->mutex.lock_within(lock_wait_bound);
    if (!guard) co_return busy_reply();
    co_return feed_snapshot(context.feeds->value, user);
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, DisconnectRequest request) {
    const auto user = current_cloud_user_id(context);
    std::vector<std::string> keys;
    {
        auto guard = co_await context.feeds->mutex.lock_within(lock_wait_bound);
        if (!guard) co_return busy_reply();
        keys = login_sessions(context.feeds->value, request.login, user);
    }
    // Owed to the cloud before the sessions go: a sync pass that found them
    // gone with no removal owed would adopt them again from the cloud record.
    if (user) co_await run_blocking([&] {
        for (const auto& key : keys) add_pending_delete(*user, key);
    });
    FeedSnapshot remaining;
    {
        auto guard = co_await context.feeds->mutex.lock();
        for (const auto& key : keys) context.feeds->value.feeds.erase(key);
        remaining = feed_snapshot(context.feeds->value, user);
    }
    std::expected<void, std::string> removed;
    co_await run_blocking([&] {
        for (const auto& key : keys) {
            if (auto one = remove_session(key); !one) removed = one;
        }
        for (const auto& key : keys) uncache_accounts(key);
    });
    asio::co_spawn(context.runtime, remove_connection_task(std::move(keys), context), asio::detached);
    // Not stored: the session comes back with the next start, so no success is answered.
    if (!removed) co_return ErrorReply{fmt::format("broker session not removed: {}", removed.error())};
    co_return remaining;
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, SetRulesRequest request) {
    const auto user = current_cloud_user_id(context);
    RuleConfig cloud_push;
    std::expected<void, std::string> saved;
    {
        auto update = co_await context.rules_update->lock_within(lock_wait_bound);
        if (!update) co_return busy_reply();
        // The lock state as its holder leaves it: a lock being taken now
        // keeps the rules from loosening.
        const std::optional<bool> locked = co_await lock_held_within(context, lock_wait_bound);
        if (!locked) co_return busy_reply();
        RulesInForce in_force = co_await read_rules_in_force(context);
        PipeRulesTaken taken = take_pipe_rules(in_force.rules, in_force.owner, request.rules, user, *locked);
        cloud_push = std::move(taken.cloud_push);
        in_force = RulesInForce{std::move(taken.rules), std::move(taken.owner)};
        saved = co_await store_rules_in_force(context, std::move(in_force));
    }
    if (request.sync_cloud) {
        asio::co_spawn(context.runtime, push_rules_task(std::move(cloud_push), context), asio::detached);
    }
    // In force but not stored: the sender learns that a restart would lose it.
    if (!saved) co_return ErrorReply{saved.error()};
    co_return co_await build_daemon_status(context);
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, GetRulesRequest) {
    const auto user = current_cloud_user_id(context);
    RulesInForce in_force = co_await read_rules_in_force(context);
    // Another cloud user's rules are never shown.
    if (in_force.owner && in_force.owner != user) co_return RuleConfig{};
    co_return std::move(in_force.rules);
}

// The first base URL the service may not send the user's token to.
std::optional<std::string> refused_cloud_base(const SetCloudAuthRequest& request) {
    if (!cloud_base_allowed(request.api_base_url)) return request.api_base_url;
    const auto& protection = request.protection_api_base_url;
    if (protection && !protection->empty() && !cloud_base_allowed(*protection)) return protection;
    return std::nullopt;
}

// The account the token was issued to. The cloud checks the token's
// signature on every call, so its subject is the one user id the service can
// trust; a caller's own claim is only checked against it.
std::expected<std::string, std::string> token_user(const SetCloudAuthRequest& request) {
    auto subject = token_payload_subject(request.jwt);
    if (!subject || subject->empty()) return std::unexpected(std::string("cloud access token names no user"));
    if (!request.user_id.empty() && request.user_id != *subject) {
        return std::unexpected(fmt::format("user_id {} is not the user of the cloud access token", request.user_id));
    }
    return std::move(*subject);
}

// Once the installation keeps the app's id, a sign-in naming another changes
// nothing; the first such is logged. The id is kept by the lock poll, when
// the cloud has accepted the sign-in that named it.
void note_other_device_id(const DaemonContext& context, const std::string& named) {
    InstallationDevice& device = *context.device;
    if (named.empty() || !device.named_by_app() || device.id() == named) return;
    if (device.first_other_claim()) {
        fmt::print(stderr, "[ipc] set_cloud_auth named another device id; this installation keeps {}\n", device.id());
    }
}

// Switches of the signed-in account are recorded at most once a minute: any
// local process may send sign-ins, and its switches back and forth would
// otherwise fill the log and standard error.
LogThrottle user_switches(std::chrono::minutes(1));

asio::awaitable<AppResponse> handle(const DaemonContext& context, SetCloudAuthRequest request, Caller caller) {
    if (const auto refused = refused_cloud_base(request)) {
        co_return ErrorReply{fmt::format("cloud base URL not allowed: {}", *refused)};
    }
    auto user = token_user(request);
    if (!user) co_return bad_request_reply(user.error());
    note_other_device_id(context, request.device_id);
    CloudAuth auth{std::move(request.api_base_url), std::move(request.jwt), std::move(*user),
                   std::move(request.protection_api_base_url), std::move(request.device_id)};
    bool switched = false;
    {
        auto held = co_await context.cloud_auth->edit_within(lock_wait_bound);
        if (!held) co_return busy_reply();
        switched = **held && (**held)->user_id != auth.user_id;
        **held = auth;
    }
    // The cycle works for this account whatever comes next: a sign-out sent
    // right after cannot keep the lock poll from running.
    context.cloud_cycles->call(std::move(auth), caller);
    if (switched && user_switches.due()) {
        fmt::print(stderr, "[ipc] cloud auth switched users; previous user's state is no longer served\n");
        log_event("user_switch", "cloud auth replaced by a different account; prior user's data unserved, enforcement unchanged");
    }
    co_return co_await build_daemon_status(context);
}

asio::awaitable<AppResponse> handle(const DaemonContext& context, ClearCloudAuthRequest) {
    {
        auto held = co_await context.cloud_auth->edit_within(lock_wait_bound);
        if (!held) co_return busy_reply();
        (*held)->reset();
    }
    co_return co_await build_daemon_status(context);
}

// The reply a request read gets without any handler: its fault, a refused
// token, or the pong. Otherwise the request, for its handler.
std::variant<AppResponse, ReadRequest> checked(std::expected<ReadRequest, std::string> read) {
    if (!read) return bad_request_reply(read.error());
    if (request_needs_token(read->request) && !ipc_token_matches(read->token)) return unauthorized_reply();
    if (std::holds_alternative<PingRequest>(read->request)) return PongReply{};
    return std::move(*read);
}

}  // namespace

std::variant<AppResponse, ReadRequest> answer_without_waiting(std::string_view text) {
    return checked(read_app_request(text));
}

asio::awaitable<AppResponse> dispatch_read_request(const DaemonContext& context, ReadRequest read, Caller caller) {
    // Only a sign-in's handler needs to know who sent it.
    co_return co_await std::visit(
        [&]<typename Request>(Request&& r) {
            if constexpr (std::is_same_v<std::decay_t<Request>, SetCloudAuthRequest>) {
                return handle(context, std::move(r), caller);
            } else {
                return handle(context, std::move(r));
            }
        },
        std::move(read.request));
}

asio::awaitable<AppResponse> dispatch_app_request(const DaemonContext& context, std::string text, Caller caller) {
    std::variant<AppResponse, ReadRequest> taken;
    if (text.size() < large_frame) {
        taken = answer_without_waiting(text);
    } else {
        taken = checked(co_await run_blocking_on(request_pool(), [&text] { return read_app_request(text); }));
    }
    if (auto* reply = std::get_if<AppResponse>(&taken)) co_return std::move(*reply);
    co_return co_await dispatch_read_request(context, std::move(std::get<ReadRequest>(taken)), caller);
}

}  // namespace vb
