#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/cloud_documents.hpp"

namespace vb {
namespace {

TEST(CloudDocuments, ConnectionsAnswer) {
    auto empty = read_connections_answer(R"({"data":{}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->connections.empty() && empty->deleted.empty());

    auto data = read_connections_answer(
        R"({"data":{"connections":[{"login":"abc"},{"login":"x","accessToken":"t","demo":true,"created_at":"n"}],)"
        R"("deleted":[{"login":"old","generation":4}]}})");
    ASSERT_TRUE(data) << data.error().text();
    const RemoteConn& first = data->connections.at(0);
    EXPECT_EQ(first.login, "abc");
    EXPECT_EQ(first.broker, "tradovate");
    EXPECT_FALSE(first.demo);
    EXPECT_EQ(first.access_token, "");
    EXPECT_EQ(first.generation, 0);
    EXPECT_EQ(first.health_status, "");
    EXPECT_FALSE(first.reauthorization_required);
    EXPECT_EQ(data->connections.at(1).access_token, "t");
    EXPECT_EQ(data->deleted.at(0).generation, 4);
}

TEST(CloudDocuments, ConnectionsAnswerFailures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "missing field `data` at line 1 column 2"},
        {R"({"data":null})", "invalid type: null, expected struct ConnectionsData at line 1 column 12"},
        {R"({"data":{"connections":[{"accessToken":"a","access_token":"b"}]}})",
         "duplicate field `access_token` at line 1 column 57"},
        {R"({"data":{"connections":[{"generation":3.0}]}})",
         "invalid type: floating point `3.0`, expected i64 at line 1 column 41"},
        {R"({"data":{"connections":[{"demo":null}]}})", "invalid type: null, expected a boolean at line 1 column 36"},
        {R"({"data":{"connections":[{"access_token":null}]}})",
         "invalid type: null, expected a string at line 1 column 44"},
        {R"({"data":{"deleted":["x"]}})", "invalid type: string \"x\", expected struct DeletedConn at line 1 column 23"},
    };
    for (const auto& [body, error] : cases) {
        auto r = read_connections_answer(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().text(), error);
    }
}

TEST(CloudDocuments, UpsertPushAndEvent) {
    EXPECT_EQ(read_upserted_answer(R"({"data":{"generation":5}})")->generation, 5);
    EXPECT_EQ(read_push_answer(R"({"data":{"version":8}})")->version, 8);
    EXPECT_EQ(read_push_answer(R"({"data":{}})")->version, 0);
    auto missing = read_push_answer(R"({"version":8})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `data`");
    auto wrong = read_push_answer(R"({"data":1})");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "invalid type: integer `1`, expected struct PushData");
    auto envelope = read_push_answer("[]");
    EXPECT_EQ(envelope.error().message, "invalid length 0, expected struct PushEnvelope with 1 element");

    EXPECT_EQ(read_event(R"({"kind":"rules"})")->kind, "rules");
    EXPECT_EQ(read_event("{}")->kind, "");
    auto bad = read_event(R"({"kind":3})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid type: integer `3`, expected a string");
}

TEST(CloudDocuments, ClassifyPublishConflict) {
    using K = PublishConflictKind;
    const std::vector<std::pair<std::string, PublishConflict>> cases = {
        {R"({"code":"stale_generation","generation":12})", {K::StaleGeneration, 12}},
        {R"({"code":"stale_generation"})", {K::StaleGeneration, 0}},
        {R"({"code":"broker_connection_unavailable","generation":12})", {K::BrokerConnectionUnavailable, 0}},
        {R"({"code":"STALE_GENERATION","generation":12})", {K::Unrecognized, 0}},
        {R"({"generation":12})", {K::Unrecognized, 0}},
        {R"({"code":"stale_generation","code":"stale_generation"})", {K::Unrecognized, 0}},
        {R"({"code":1})", {K::Unrecognized, 0}},
        {"", {K::Unrecognized, 0}},
        {"conflict", {K::Unrecognized, 0}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(classify_publish_conflict(body), expected) << body;
}

}  // namespace
}  // namespace vb
