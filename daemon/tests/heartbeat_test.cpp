/*
 * Fixes the exact JSON text of the heartbeat body and the debug form of optional texts. Group
 * statuses and an optional local lock go in as structs, heartbeat_body turns them into a JSON
 * value, and the writer is asked for ascending keys, so the whole output can be compared as one
 * string.
 */
#include "cloud_lock/heartbeat.hpp"

#include <gtest/gtest.h>

#include "cloud_lock/debug_text.hpp"
#include "json/writer.hpp"

namespace vb {
namespace {

struct BodyCase {
    const char* name;
    std::int64_t version;
    std::vector<GroupEnforcementStatus> groups;
    std::optional<LocalLock> local_lock;
    std::string text;
};

TEST(Heartbeat, BodyKeysComeSortedAtEveryLevel) {
    GroupEnforcementStatus demo;
    demo.group = "tradovate-demo";
    demo.breach_locked = true;
    demo.breach_key = "daily_loss";
    const std::string demo_text =
        R"({"breach_key":"daily_loss","breach_locked":true,"breach_pending":false,"group":"tradovate-demo",)"
        R"("ninja_blocked":false,"owner_user_id":null,"schedule_locked":false,"tradovate_blocked":false,)"
        R"("unlock_override_breach_key":null,"unlock_override_until":null})";
    // Without a local lock its key is left out, and so are a lock's missing group and owner, while
    // missing values in a group's status are written as null. LocalLock is filled by position:
    // until, reason, owner, group.
    const std::vector<BodyCase> cases{
        {"nothing applied, no groups, no lock", 0, {}, std::nullopt,
         R"({"appliedVersion":0,"deviceId":"dev-1","enforcement":[],"platform":"desktop"})"},
        {"a negative version is sent as 0", -4, {}, std::nullopt,
         R"({"appliedVersion":0,"deviceId":"dev-1","enforcement":[],"platform":"desktop"})"},
        {"local lock without group and owner", 7, {}, LocalLock{"2026-12-16T22:00:00+00:00", "Desktop local lock", {}, {}},
         R"({"appliedVersion":7,"deviceId":"dev-1","enforcement":[],)"
         R"("localLock":{"reason":"Desktop local lock","until":"2026-12-16T22:00:00+00:00"},"platform":"desktop"})"},
        {"group status and a full local lock", 12, {demo},
         LocalLock{"2026-12-16T22:00:00+00:00", "daily_loss", "user-1", "tradovate-demo"},
         R"({"appliedVersion":12,"deviceId":"dev-1","enforcement":[)" + demo_text +
             R"(],"localLock":{"group":"tradovate-demo","ownerUserId":"user-1","reason":"daily_loss",)"
             R"("until":"2026-12-16T22:00:00+00:00"},"platform":"desktop"})"},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure, since the long JSON texts alone are hard to tell apart.
        SCOPED_TRACE(c.name);
        const json::Value body = heartbeat_body("dev-1", c.version, c.groups, c.local_lock);
        EXPECT_EQ(json::write(body, json::Layout::compact, json::KeyOrder::ascending), c.text);
    }
}

TEST(Heartbeat, OptionalTextsShowAsNoneOrSome) {
    // An empty text is still a value, so it shows as Some("") and not as None. Quotes, backslashes
    // and line breaks are escaped, which keeps the result on one line.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "None"},
        {"tradovate", R"(Some("tradovate"))"},
        {"", R"(Some(""))"},
        {"2026-12-16T22:00:00Z", R"(Some("2026-12-16T22:00:00Z"))"},
        {"a\"b\\c\nd", R"(Some("a\"b\\c\nd"))"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(debug_optional(text), shown);
}

}  // namespace
}  // namespace vb
