#pragma once
// The cloud's connection, rule-push and event documents, as the service reads
// them. No member accepts null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "state/envelope.hpp"

namespace vb {

struct RemoteConn {
    std::string login;
    std::string broker = "tradovate";
    bool demo = false;
    std::string access_token;
    std::int64_t generation = 0;
    std::string health_status;
    bool reauthorization_required = false;
};

struct DeletedConn {
    std::string login;
    std::int64_t generation = 0;
};

struct ConnectionsData {
    std::vector<RemoteConn> connections;
    std::vector<DeletedConn> deleted;
};

struct UpsertedConn {
    std::int64_t generation = 0;
};

struct PublishConflictBody {
    std::string code;
    std::int64_t generation = 0;
};

struct Event {
    std::string kind;
};

struct PushData {
    std::int64_t version = 0;
};

enum class PublishConflictKind { StaleGeneration, BrokerConnectionUnavailable, Unrecognized };

struct PublishConflict {
    PublishConflictKind kind = PublishConflictKind::Unrecognized;
    std::int64_t generation = 0;

    bool operator==(const PublishConflict&) const = default;
};

json::Result<ConnectionsData> read_connections_answer(std::string_view body);
json::Result<UpsertedConn> read_upserted_answer(std::string_view body);
json::Result<PushData> read_push_answer(std::string_view body);
json::Result<Event> read_event(std::string_view payload);

// The refusal of a connection write (a 409 body); never fails.
PublishConflict classify_publish_conflict(std::string_view body);

}  // namespace vb

template <>
struct json::Record<vb::RemoteConn> {
    using R = vb::RemoteConn;
    static constexpr std::string_view name = "RemoteConn";
    static constexpr auto members = std::tuple{
        json::defaulted("login", &R::login),
        json::defaulted("broker", &R::broker),
        json::defaulted("demo", &R::demo),
        json::defaulted("access_token", &R::access_token).also_as("accessToken"),
        json::defaulted("generation", &R::generation),
        json::defaulted("health_status", &R::health_status),
        json::defaulted("reauthorization_required", &R::reauthorization_required),
    };
};

template <>
struct json::Record<vb::DeletedConn> {
    static constexpr std::string_view name = "DeletedConn";
    static constexpr auto members = std::tuple{
        json::defaulted("login", &vb::DeletedConn::login),
        json::defaulted("generation", &vb::DeletedConn::generation),
    };
};

template <>
struct json::Record<vb::ConnectionsData> {
    static constexpr std::string_view name = "ConnectionsData";
    static constexpr auto members = std::tuple{
        json::defaulted("connections", &vb::ConnectionsData::connections),
        json::defaulted("deleted", &vb::ConnectionsData::deleted),
    };
};

template <>
struct json::Record<vb::UpsertedConn> {
    static constexpr std::string_view name = "UpsertedConn";
    static constexpr auto members = std::tuple{json::defaulted("generation", &vb::UpsertedConn::generation)};
};

template <>
struct json::Record<vb::PublishConflictBody> {
    static constexpr std::string_view name = "PublishConflictBody";
    static constexpr auto members = std::tuple{
        json::defaulted("code", &vb::PublishConflictBody::code),
        json::defaulted("generation", &vb::PublishConflictBody::generation),
    };
};

template <>
struct json::Record<vb::Event> {
    static constexpr std::string_view name = "Event";
    static constexpr auto members = std::tuple{json::defaulted("kind", &vb::Event::kind)};
};

template <>
struct json::Record<vb::PushData> {
    static constexpr std::string_view name = "PushData";
    static constexpr auto members = std::tuple{json::defaulted("version", &vb::PushData::version)};
};
