#include "bridge/bridge_messages.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

TEST(BridgeMessages, ReadsACallWithItsNumber) {
    const auto request = shell::parse_bridge_request(R"({"id":7,"name":"daemon_send","args":{"message":"x"}})");
    ASSERT_TRUE(request) << request.error().text;
    EXPECT_EQ(request->id, 7);
    EXPECT_EQ(request->name, "daemon_send");
    EXPECT_EQ(json::write(request->args, json::Layout::compact, json::KeyOrder::as_held), R"({"message":"x"})");
}

TEST(BridgeMessages, MalformedCallsAreRefusedAndAnsweredWhenTheirNumberIsKnown) {
    struct Case {
        const char* message;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {"not json", std::nullopt},
        {"[1,2]", std::nullopt},
        {R"({"name":"x","args":{}})", std::nullopt},
        {R"({"id":"7","name":"x","args":{}})", std::nullopt},
        {R"({"id":1.5,"name":"x","args":{}})", std::nullopt},
        {R"({"id":3,"args":{}})", 3},
        {R"({"id":4,"name":5,"args":{}})", 4},
        {R"({"id":5,"name":"x"})", 5},
    };
    for (const auto& c : cases) {
        const auto request = shell::parse_bridge_request(c.message);
        ASSERT_FALSE(request) << c.message;
        EXPECT_EQ(request.error().text, "malformed bridge call") << c.message;
        EXPECT_EQ(request.error().id, c.id) << c.message;
    }
}

TEST(BridgeMessages, AnswersNameTheirCall) {
    EXPECT_EQ(shell::bridge_answer(9, json::Value(json::Object{})), R"({"id":9,"ok":{}})");
    EXPECT_EQ(shell::bridge_answer(9, json::Value()), R"({"id":9,"ok":null})");
    EXPECT_EQ(shell::bridge_answer(10, std::unexpected(std::string("invalid protection page URL \"x\""))),
              R"({"id":10,"error":"invalid protection page URL \"x\""})");
}

}  // namespace
