#include "rules_sync/rules_sync.hpp"

#include <fmt/core.h>

#include "cloud_lock/cloud_client.hpp"
#include "cloud_lock/cloud_context.hpp"
#include "rules_store/rules_db.hpp"
#include "runtime/runtime.hpp"
#include "state/cloud_documents.hpp"
#include "state/sync_state.hpp"

namespace vb {
namespace {

// The cloud's copy becomes the rule set in force, owned by the user. Like a
// pipe edit it holds the rule-set update from the store's write to the
// replace, so that `rules.db` and the rules in force never end up holding
// different sets; the rules slot itself is held only for the replace.
asio::awaitable<void> adopt_cloud_rules(const DaemonContext& context, const RuleConfig& rules, const std::string& user) {
    const std::optional<std::string> owner = user;
    {
        auto update = co_await context.rules_update->lock();
        (void)co_await run_blocking([&] { return save_rules(rules, owner); });  // a failure is logged by the store
        auto guard = co_await context.rules->mutex.lock();
        context.rules->value = rules;
    }
    auto guard = co_await context.rules_owner->mutex.lock();
    context.rules_owner->value = owner;
}

}  // namespace

json::Value rules_push_body(std::int64_t base_version, const RuleConfig& rules) {
    return json::Value(json::Object{
        {"base_version", {}, json::Value(base_version)},
        {"rules", {}, rule_config_to_json_value(rules)},
    });
}

asio::awaitable<void> push_rules(DaemonContext context) {
    const auto cloud = co_await protection_cloud_context(context);
    if (!cloud) co_return;
    const std::string& user = cloud->user_id;
    const auto pending = co_await run_blocking([&] { return pending_rules_push(user); });
    if (!pending) co_return;
    const std::int64_t base_version = co_await run_blocking([&] { return synced_rules_version(user); });
    const json::Value body = rules_push_body(base_version, *pending);
    const CloudClientHandle client = make_cloud_client();
    const http::Result answer = co_await run_blocking(
        [&] { return client->send(cloud_request("PUT", cloud->base + "/device-rules", cloud->jwt, &body)); });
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
    co_await run_blocking([&] { set_rules_version(user, adopted_version); });
    if (stale && stale->rules) co_await adopt_cloud_rules(context, *stale->rules, user);
    co_await run_blocking([&] { clear_pending_rules_push(user, *pending); });
}

asio::awaitable<void> pull_rules(DaemonContext context) {
    const auto cloud = co_await protection_cloud_context(context);
    if (!cloud) co_return;
    const std::string& user = cloud->user_id;
    // A local edit reaches the cloud (or loses to a newer one there) before
    // the cloud's copy may replace it.
    if (co_await run_blocking([&] { return pending_rules_push(user).has_value(); })) {
        co_await push_rules(context);
        co_return;
    }
    const CloudClientHandle client = make_cloud_client();
    const http::Result answer =
        co_await run_blocking([&] { return client->send(cloud_request("GET", cloud->base + "/device-rules", cloud->jwt)); });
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
    co_await run_blocking([&] { set_rules_version(user, data->version); });
    if (data->rules) co_await adopt_cloud_rules(context, *data->rules, user);
}

}  // namespace vb
