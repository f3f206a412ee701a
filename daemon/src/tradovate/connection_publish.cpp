#include "tradovate/connection_publish.hpp"

#include <chrono>

#include <fmt/core.h>

#include "broker_api/rest_client.hpp"
#include "cloud/cloud_context.hpp"
#include "json/writer.hpp"
#include "runtime/runtime.hpp"
#include "state/cloud_documents.hpp"
#include "state/session_store.hpp"
#include "state/sync_state.hpp"
#include "tradovate/local_connection.hpp"

namespace vb {
namespace {

constexpr std::chrono::seconds publish_timeout{10};

http::Result send_publish(const CloudContext& cloud, const std::string& body) {
    auto client = http::make_client({publish_timeout});
    if (!client) client = http::make_client({});
    if (!client) return std::unexpected(client.error());
    http::Request request;
    request.method = "PUT";
    request.url = cloud.base + "/device-connections";
    request.headers = {{"Authorization", "Bearer " + cloud.jwt}, {"Content-Type", "application/json"}};
    request.body = body;
    return (*client)->send(request);
}

// The refusal leaves its notice for the user it concerns, then the session goes.
asio::awaitable<void> refuse_connection(const DaemonContext& context, const CloudContext& cloud,
                                        const std::string& session_key, std::string_view message) {
    {
        auto guard = co_await context.feeds->mutex.lock();
        context.feeds->value.connection_notice = ConnectionNotice{std::string(message), cloud.user_id};
    }
    fmt::print(stderr, "[device_sync] cloud rejected {} with a non-generation conflict; removing the unconfirmed local session\n",
               session_key);
    co_await drop_local_connection(context, session_key);
}

asio::awaitable<void> confirm_connection(const DaemonContext& context, const ConnectionToPublish& connection) {
    bool confirmed = false;
    {
        auto guard = co_await context.feeds->mutex.lock();
        auto& feeds = context.feeds->value.feeds;
        const auto entry = feeds.find(connection.session_key);
        if (entry != feeds.end() && entry->second.generation == connection.generation) {
            confirmed = feeds.change(connection.session_key, [](FeedEntry& own) { own.origin = SessionOrigin::confirmed; });
        }
    }
    if (!confirmed) co_return;
    auto owner = connection.owner_user_id;
    if (!owner) owner = current_cloud_user_id(context);
    const Auth auth = OAuthAuth{connection.access_token, connection.demo, connection.broker};
    co_await run_blocking([&] {
        store_session(connection.session_key, auth, SessionOrigin::confirmed, owner);
    });
}

}  // namespace

std::string publish_body(const ConnectionToPublish& connection, std::int64_t base_version) {
    const json::Value body(json::Object{
        {"access_token", {}, json::Value(connection.access_token)},
        {"base_version", {}, json::Value(base_version)},
        {"broker", {}, json::Value(connection.broker)},
        {"demo", {}, json::Value(connection.demo)},
        {"login", {}, json::Value(connection.session_key)},
    });
    return json::write(body, json::Layout::compact, json::KeyOrder::ascending);
}

asio::awaitable<void> publish_connection(DaemonContext context, ConnectionToPublish connection) {
    const auto cloud = cloud_context(context);
    if (!cloud) co_return;
    if (connection.owner_user_id && *connection.owner_user_id != cloud->user_id) co_return;
    const std::string& key = connection.session_key;

    std::int64_t base_version =
        co_await run_blocking([&] { return connection_generation(cloud->user_id, key); });
    int retries_left = connection.fresh_connect ? 1 : 0;
    while (true) {
        const std::string body = publish_body(connection, base_version);
        const http::Result answer = co_await run_blocking([&] { return send_publish(*cloud, body); });
        if (!answer) {
            fmt::print(stderr, "[device_sync] publish failed (will retry): {}\n", answer.error());
            co_return;
        }
        if (is_success(answer->status)) {
            if (const auto upserted = read_upserted_answer(answer->body)) {
                co_await run_blocking([&] {
                    set_connection_generation(cloud->user_id, key, upserted->generation);
                });
            }
            co_await confirm_connection(context, connection);
            co_return;
        }
        if (answer->status != 409) {
            fmt::print(stderr, "[device_sync] publish rejected (status {}); will retry\n", http::status_text(answer->status));
            co_return;
        }
        const PublishConflict conflict = classify_publish_conflict(answer->body);
        if (conflict.kind == PublishConflictKind::BrokerConnectionUnavailable) {
            co_await refuse_connection(context, *cloud, key, notice_connection_unavailable);
            co_return;
        }
        if (conflict.kind == PublishConflictKind::Unrecognized) {
            co_await refuse_connection(context, *cloud, key, notice_connection_not_saved);
            co_return;
        }
        const std::int64_t generation = conflict.generation;
        co_await run_blocking([&] {
            set_connection_generation(cloud->user_id, key, generation);
        });
        if (retries_left < 1 || generation == base_version) {
            fmt::print(stderr,
                       "[device_sync] publish for {} rejected 409 (deleted upstream, gen {}); dropping stale local connect\n",
                       key, generation);
            co_await drop_local_connection(context, key);
            co_return;
        }
        --retries_left;
        base_version = generation;
        fmt::print(stderr, "[device_sync] fresh connect for {} hit a stale generation; retrying against gen {}\n", key,
                   generation);
    }
}

}  // namespace vb
