#include "cloud/lock_relay.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "scripted_http.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

TEST(LockRelay, DurationRoundsUpToWholeMinutes) {
    const UnixSeconds now = test::utc(2026, 12, 16, 15);
    const std::vector<std::pair<UnixSeconds, std::int64_t>> cases{
        {1, 1}, {59, 1}, {60, 1}, {61, 2}, {119, 2}, {120, 2}, {121, 3}, {3600, 60}, {7 * 3600 + 1, 421},
    };
    for (const auto& [left, minutes] : cases) {
        SCOPED_TRACE(left);
        EXPECT_EQ(relay_duration_minutes(now + left, now), minutes);
    }
}

struct PostCase {
    const char* name;
    std::optional<std::string> group;
    std::int64_t minutes;
    std::int64_t observed;
    std::string body;
};

TEST(LockRelay, PostsTheBodyWithSortedKeys) {
    const std::vector<PostCase> cases{
        {"account-wide", std::nullopt, 45, 9, R"({"durationMinutes":45,"reason":"Daily loss","sourceDevice":"dev-1"})"},
        {"group of a family", " Tradovate-Demo ", 0, 0,
         R"({"durationMinutes":1,"group":"tradovate","observedVersion":0,"reason":"Daily loss","sourceDevice":"dev-1"})"},
        {"group with a version", "ninjatrader-live", 30, 12,
         R"({"durationMinutes":30,"group":"ninjatrader","observedVersion":12,"reason":"Daily loss","sourceDevice":"dev-1"})"},
        {"negative version", "rithmic", 5, -3,
         R"({"durationMinutes":5,"group":"rithmic","observedVersion":0,"reason":"Daily loss","sourceDevice":"dev-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scripted = std::make_shared<test::ScriptedClient>();
        scripted->answer(201, "");
        CloudClient client(scripted);
        EXPECT_TRUE(post_lock_relay(client, "http://127.0.0.1:9", "JWT", "Daily loss", "dev-1", c.minutes, c.group, c.observed));
        ASSERT_EQ(scripted->requests.size(), 1u);
        const http::Request& sent = scripted->requests[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, "http://127.0.0.1:9/lock");
        EXPECT_EQ(sent.headers, (http::Headers{{"Authorization", "Bearer JWT"}, {"Content-Type", "application/json"}}));
        EXPECT_EQ(sent.body, c.body);
    }
}

TEST(LockRelay, RefusalsAndTransportFailuresAreErrorTexts) {
    auto scripted = std::make_shared<test::ScriptedClient>();
    scripted->answer(409, "{}").answer(500, "").fail("Operation timed out");
    CloudClient client(scripted);
    const auto post = [&] { return post_lock_relay(client, "b", "j", "r", "d", 5, std::nullopt, 0); };
    EXPECT_EQ(post().error(), "status 409 Conflict");
    EXPECT_EQ(post().error(), "status 500 Internal Server Error");
    EXPECT_EQ(post().error(), "Operation timed out");
}

struct ShownCase {
    const char* name;
    CloudLock document;
    bool own;
    PendingRelay relay;
    bool shown;
};

TEST(LockRelay, WhenADocumentShowsTheRelay) {
    const UnixSeconds until = test::utc(2026, 12, 16, 22);
    const std::string at_until = "2026-12-16T22:00:00Z";
    const std::string second_early = "2026-12-16T21:59:59+00:00";
    const PendingRelay group_relay{"Daily loss limit reached", until, "tradovate-demo"};
    const PendingRelay account_relay{"Desktop local lock", until, std::nullopt};
    const auto group_doc = [](std::string group, bool locked, std::optional<std::string> end,
                              std::optional<std::string> reason) {
        CloudLock document;
        document.groupLocks.push_back(CloudGroupLock{std::move(group), locked, std::move(end), 4, std::move(reason), "other"});
        return document;
    };
    const auto account_doc = [](bool locked, std::optional<std::string> end) {
        CloudLock document;
        document.locked = locked;
        document.until = std::move(end);
        return document;
    };
    const std::vector<ShownCase> cases{
        {"same family, rule and end", group_doc("tradovate", true, at_until, "daily loss"), false, group_relay, true},
        {"no end", group_doc("Tradovate-Live", true, std::nullopt, "daily loss"), false, group_relay, true},
        {"a second early", group_doc("tradovate", true, second_early, "daily loss"), false, group_relay, false},
        {"unreadable end", group_doc("tradovate", true, "soon", "daily loss"), false, group_relay, false},
        {"unlocked entry", group_doc("tradovate", false, at_until, "daily loss"), false, group_relay, false},
        {"other rule", group_doc("tradovate", true, at_until, "max trades"), false, group_relay, false},
        {"entry without reason", group_doc("tradovate", true, at_until, std::nullopt), false, group_relay, false},
        {"other family", group_doc("ninjatrader", true, at_until, "daily loss"), false, group_relay, false},
        {"own account lock", account_doc(true, at_until), true, account_relay, true},
        {"own account lock without end", account_doc(true, std::nullopt), true, account_relay, true},
        {"another device's account lock", account_doc(true, "2027-01-01T00:00:00Z"), false, account_relay, false},
        {"own account lock a second early", account_doc(true, second_early), true, account_relay, false},
        {"own unlocked document", account_doc(false, std::nullopt), true, account_relay, false},
        {"group lock for an account relay", group_doc("tradovate", true, at_until, "daily loss"), true, account_relay, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relay_shown(c.document, c.own, c.relay), c.shown);
    }
}

}  // namespace
}  // namespace vb
