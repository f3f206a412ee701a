#include "rules_sync/rules_sync.hpp"

#include <fmt/core.h>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_context.hpp"
#include "enforce/lock_in_force.hpp"
#include "rules/rule_merge.hpp"
#include "rules/rules_in_force.hpp"
#include "runtime/runtime.hpp"
#include "state/cloud_documents.hpp"
#include "state/enforcement_state.hpp"
#include "state/sync_state.hpp"

namespace vb {
namespace {

// A lock holds on this machine, or one is still owed to the cloud.
asio::awaitable<bool> lock_held_or_owed(const DaemonContext& context) {
    if (co_await lock_held(context)) co_return true;
    const UnixSeconds now = clock_now();
    auto slot = co_await context.state->read();
    co_return cloud_relay_owed(slot->enforcement, now);
}

// The cloud's copy goes into force as `take_cloud_rules` allows; a looser set
// of the owner waits in `sync_state.json`. Like a pipe edit it holds the
// rule-set update from the store's write to the replace, so that `rules.db`
// and the rules in force never end up holding different sets; the rules slot
// itself is held only for the replace.
asio::awaitable<void> adopt_cloud_rules(const DaemonContext& context, const RuleConfig& rules, const std::string& user) {
    const bool lock_held = co_await lock_held_or_owed(context);
    auto update = co_await context.rules_update->lock();
    const RulesInForce current = co_await read_rules_in_force(context);
    const CloudRulesTaken taken = take_cloud_rules(current.rules, current.owner, rules, user, lock_held);
    co_await run_blocking([&] { set_pending_rules_pull(user, taken.pending); });
    RulesInForce adopted{taken.rules, taken.owner};
    if (adopted == current) co_return;
    (void)co_await store_rules_in_force(context, std::move(adopted));  // a failure is logged by the store
}

}  // namespace

json::Value rules_push_body(std::int64_t base_version, const RuleConfig& rules) {
    return json::Value(json::Object{
        {"base_version", {}, json::Value(base_version)},
        {"rules", {}, rule_config_to_json_value(rules)},
    });
}

asio::awaitable<void> push_rules(DaemonContext context) {
    const auto cloud = protection_cloud_context(context);
    if (!cloud) co_return;
    const std::string& user = cloud->user_id;
    const auto pending = co_await run_blocking([&] { return pending_rules_push(user); });
    if (!pending) co_return;
    const std::int64_t base_version = co_await run_blocking([&] { return synced_rules_version(user); });
    const json::Value body = rules_push_body(base_version, *pending);
    const CloudClientHandle client = make_cloud_client();
    const http::Result answer = co_await run_blocking(
        [&] { return client->send(cloud_request("PUT", cloud->base + "/device-rules", cloud->jwt, rules_limit, &body)); });
    if (!answer) {
        fmt::print(stderr, "[rules_sync] push failed (will retry): {}\n", answer.error());
        co_return;
    }
    if (http::is_success(answer->status)) {
        const auto accepted = read_push_answer(answer->body);
        co_await run_blocking([&] {
            if (accepted) set_rules_version(user, accepted->version);
            clear_pending_rules_push(user, *pending);
        });
        co_return;
    }
    if (answer->status != 409) {
        fmt::print(stderr, "[rules_sync] push rejected (status {}); will retry\n", http::status_text(answer->status));
        co_return;
    }
    const auto stale = read_stale_rules(answer->body);
    const std::int64_t adopted_version = stale ? stale->version : base_version;
    fmt::print(stderr,
               "[rules_sync] push rejected 409 (newer edit exists, version {}); adopting server rules and dropping local edit\n",
               adopted_version);
    if (stale && stale->rules) co_await adopt_cloud_rules(context, *stale->rules, user);
    co_await run_blocking([&] {
        set_rules_version(user, adopted_version);
        clear_pending_rules_push(user, *pending);
    });
}

asio::awaitable<void> pull_rules(DaemonContext context) {
    const auto cloud = protection_cloud_context(context);
    if (!cloud) co_return;
    const std::string& user = cloud->user_id;
    // A local edit reaches the cloud (or loses to a newer one there) before
    // the cloud's copy may replace it.
    if (co_await run_blocking([&] { return pending_rules_push(user).has_value(); })) {
        co_await push_rules(context);
        co_return;
    }
    // A looser set kept while a lock held is taken once none holds, even
    // when the cloud cannot be reached now.
    if (const auto waiting = co_await run_blocking([&] { return pending_rules_pull(user); })) {
        co_await adopt_cloud_rules(context, *waiting, user);
    }
    const CloudClientHandle client = make_cloud_client();
    const http::Result answer =
        co_await run_blocking([&] { return client->send(cloud_request("GET", cloud->base + "/device-rules", cloud->jwt, rules_limit)); });
    if (!answer) {
        fmt::print(stderr, "[rules_sync] pull failed: {}\n", answer.error());
        co_return;
    }
    if (!http::is_success(answer->status)) {
        fmt::print(stderr, "[rules_sync] pull status {}\n", http::status_text(answer->status));
        co_return;
    }
    const auto data = read_rules_answer(answer->body);
    if (!data) {
        fmt::print(stderr, "[rules_sync] pull parse failed: {}\n", data.error().text());
        co_return;
    }
    // The version is recorded once the rules it names are taken (or kept
    // for later): a recorded version never stands for rules not yet in place.
    if (data->rules) co_await adopt_cloud_rules(context, *data->rules, user);
    co_await run_blocking([&] { set_rules_version(user, data->version); });
}

}  // namespace vb
