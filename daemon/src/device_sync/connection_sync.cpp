#include "device_sync/connection_sync.hpp"

#include <map>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_context.hpp"
#include "device_sync/feed_logins.hpp"
#include "http/form.hpp"
#include "runtime/runtime.hpp"
#include "state/cloud_documents.hpp"
#include "state/feed_helpers.hpp"
#include "state/session_store.hpp"
#include "state/sync_state.hpp"
#include "tradovate/broker_feed.hpp"
#include "tradovate/local_connection.hpp"

namespace vb {
namespace {

using Snapshot = std::vector<std::pair<std::string, SessionOrigin>>;

// The record, or the failure text of its fetch.
std::expected<ConnectionsData, std::string> read_record(const std::expected<http::Response, std::string>& answer) {
    if (!answer) return std::unexpected(answer.error());
    auto data = read_connections_answer(answer->body);
    if (!data) return std::unexpected(data.error().text());
    return std::move(*data);
}

// The live entries that name a session, by login; a later entry of the same
// login replaces an earlier one.
std::map<std::string, RemoteConn> usable_connections(std::vector<RemoteConn> connections) {
    std::map<std::string, RemoteConn> usable;
    for (RemoteConn& entry : connections) {
        if (entry.login.empty() || entry.access_token.empty()) continue;
        std::string login = entry.login;
        usable.insert_or_assign(std::move(login), std::move(entry));
    }
    return usable;
}

const SessionOrigin* find_origin(const Snapshot& snapshot, const std::string& key) {
    for (const auto& [local_key, origin] : snapshot) {
        if (local_key == key) return &origin;
    }
    return nullptr;
}

OAuthAuth auth_of(const RemoteConn& entry) { return OAuthAuth{entry.access_token, entry.demo, entry.broker}; }

// Adopts, refreshes or leaves the local session of one entry of the record,
// then gives the session the entry's health.
asio::awaitable<void> follow_entry(const DaemonContext& context, const std::string& user, const Snapshot& snapshot,
                                   const std::string& login, const RemoteConn& entry) {
    const SessionOrigin* origin = find_origin(snapshot, login);
    const auto [stored_token, pending_delete] = co_await run_blocking([&] {
        set_connection_generation(user, login, entry.generation);
        return std::pair(origin ? stored_access_token(login) : std::nullopt, !origin && delete_pending(user, login));
    });
    if (!origin) {
        // The user removed it here; the cloud has not confirmed that yet.
        if (pending_delete) co_return;
        fmt::print(stderr, "[device_sync] adopting cloud connection {}\n", login);
        co_await start_broker_feed(context, auth_of(entry), user, false, SessionOrigin::adopted);
    } else if (*origin != SessionOrigin::local_pending && stored_token != entry.access_token) {
        // Only the stored secret changes; the running feed keeps its own.
        fmt::print(stderr, "[device_sync] refreshing {} token from cloud\n", login);
        const Auth auth = auth_of(entry);
        const std::optional<std::string> owner = user;
        co_await run_blocking([&] { store_session(login, auth, *origin, owner); });
    }
    auto guard = co_await context.feeds->mutex.lock();
    set_connection_health(context.feeds->value.feeds, login, entry.health_status == "degraded",
                          entry.reauthorization_required);
}

// A session this device took from the record, or had accepted into it, ends
// here once the user's record no longer holds it. Sessions still waiting for
// their publish, and those of nobody or of another user, stay.
asio::awaitable<void> drop_departed(const DaemonContext& context, const std::string& user, const Snapshot& snapshot,
                                    const std::map<std::string, RemoteConn>& record) {
    for (const auto& [key, origin] : snapshot) {
        if (record.contains(key) || origin == SessionOrigin::local_pending) continue;
        const auto owner = co_await run_blocking([&] { return session_owner(key); });
        if (!owner || *owner != user) continue;
        fmt::print(stderr, "[device_sync] dropping {} (left the shared record)\n", key);
        co_await drop_local_connection(context, key);
    }
}

}  // namespace

asio::awaitable<bool> remove_cloud_connection(DaemonContext context, std::string login) {
    const auto cloud = cloud_context(context);
    if (!cloud) co_return false;
    const std::string url = cloud->base + "/device-connections?login=" + http::form_urlencode(login);
    const CloudClientHandle client = make_cloud_client();
    const http::Result answer = co_await run_blocking([&] { return client->send(cloud_request("DELETE", url, cloud->jwt, acknowledgement_limit)); });
    if (!answer) {
        fmt::print(stderr, "[device_sync] remove failed (will retry): {}\n", answer.error());
        co_return false;
    }
    // A 404: the record never had the login (or lost it), so nothing is left
    // to remove; kept pending, it would be retried and barred from adoption
    // for good.
    if (!http::is_success(answer->status) && answer->status != 404) {
        fmt::print(stderr, "[device_sync] remove rejected (status {}); will retry\n", http::status_text(answer->status));
        co_return false;
    }
    std::optional<std::int64_t> generation;  // none when the answer does not read
    if (http::is_success(answer->status)) {
        if (const auto removed = read_upserted_answer(answer->body)) generation = removed->generation;
    }
    co_await run_blocking([&] {
        if (generation) set_connection_generation(cloud->user_id, login, *generation);
        clear_pending_delete(cloud->user_id, login);
    });
    co_return true;
}

asio::awaitable<void> hydrate_connections(DaemonContext context) {
    const auto cloud = cloud_context(context);
    if (!cloud) co_return;
    const std::string& user = cloud->user_id;
    const CloudClientHandle client = make_cloud_client();
    const auto answer =
        co_await run_blocking([&] { return cloud_call(*client, "GET", cloud->base + "/device-connections", cloud->jwt, connections_limit); });
    auto record = read_record(answer);
    if (!record) {
        fmt::print(stderr, "[device_sync] hydrate fetch failed: {}\n", record.error());
        co_return;
    }
    co_await run_blocking([&] {
        for (const DeletedConn& tombstone : record->deleted) {
            if (!tombstone.login.empty()) set_connection_generation(user, tombstone.login, tombstone.generation);
        }
    });
    const auto connections = usable_connections(std::move(record->connections));
    Snapshot snapshot;
    {
        auto guard = co_await context.feeds->mutex.lock();
        snapshot = collect_session_logins(context.feeds->value);
    }
    for (const auto& [login, entry] : connections) co_await follow_entry(context, user, snapshot, login, entry);
    co_await drop_departed(context, user, snapshot, connections);
}

}  // namespace vb
