/*
 * Pins the JSON form of a group's lock state and the status worked out from it at a given time.
 * One fixture with non-default values goes through the writer and the reader, and also feeds the
 * status function. Literal texts fix the defaults, the member order and the error wording, so
 * renaming or moving a member breaks these tests. The time is passed in as a number, so no result
 * depends on the machine's clock.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "state/group_lock.hpp"
#include "state/rule_keys.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// A member added to the struct needs a non-default value here too: left at its default, it would
// survive the round trip even if the writer or reader dropped it.
GroupLock every_member_set() {
    GroupLock g;
    g.breach_release_at = 1700000000;
    g.breach_key = "daily_loss";
    // Negative, so the round trip covers a signed time. The status test has to replace it, since
    // -5 is long past at the times it uses.
    g.pending_breach_release_at = -5;
    g.pending_owner_user_id = "u-pending";
    g.pending_breach_key = "max_trades";
    g.schedule_locked = true;
    g.schedule_release_at = 1700000100;
    g.schedule_reason = "Blocked window";
    g.tradovate_blocked = true;
    g.ninja_blocked = true;
    g.ninja_path = R"(C:\Program Files\NinjaTrader 8\bin\NinjaTrader.exe)";
    g.unlock_override_until = 1700000200;
    g.unlock_override_breach_key = "schedule";
    g.suppressed_breach_keys = {"daily_loss", "schedule"};
    g.observed_active_breach_keys = {"max_trades"};
    g.cloud_release_version = 4;
    g.cloud_release_owner_user_id = "u-release";
    g.group_cloud_locked = true;
    g.group_cloud_version = 9;
    g.group_cloud_until = "2026-12-18T22:00:00Z";
    g.group_cloud_owner_user_id = "u-cloud";
    g.owner_user_id = "u-owner";
    g.relay_acknowledged = RelayAcknowledgement{"u-owner", 3, 1700000000};
    g.other_owner_joined.set = true;
    return g;
}

// Reading {} proves that no member is required. Writing it back shows that unset values appear as
// null, [] or false rather than being left out.
TEST(GroupLock, EmptyObjectWritesAllMembersAtDefaults) {
    auto g = json::from_text<GroupLock>("{}");
    ASSERT_TRUE(g);
    EXPECT_EQ(json::to_text(*g, json::Layout::compact),
              R"({"breach_release_at":null,"breach_key":null,"pending_breach_release_at":null,)"
              R"("pending_owner_user_id":null,"pending_breach_key":null,"schedule_locked":false,)"
              R"("schedule_release_at":null,"schedule_reason":null,"tradovate_blocked":false,"ninja_blocked":false,)"
              R"("ninja_path":null,"unlock_override_until":null,"unlock_override_breach_key":null,)"
              R"("suppressed_breach_keys":[],"observed_active_breach_keys":[],"cloud_release_version":null,)"
              R"("cloud_release_owner_user_id":null,"group_cloud_locked":false,"group_cloud_version":0,)"
              R"("group_cloud_until":null,"group_cloud_owner_user_id":null,"owner_user_id":null,"relay_acknowledged":null,)"
              R"("other_owner_joined":false})");
}

TEST(GroupLock, RoundTripsEveryMemberInOrder) {
    const GroupLock g = every_member_set();
    const std::string text = json::to_text(g, json::Layout::indented);
    auto back = json::from_text<GroupLock>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, g);
    EXPECT_EQ(json::to_text(*back, json::Layout::indented), text);
    // The opening quote is part of the search text: without it, owner_user_id would already match
    // inside pending_owner_user_id and the order check would compare the wrong positions.
    EXPECT_LT(text.find("\"breach_release_at\""), text.find("\"breach_key\""));
    EXPECT_LT(text.find("\"group_cloud_owner_user_id\""), text.find("\"owner_user_id\""));
}

TEST(GroupLock, ReaderRules) {
    // Null is refused for schedule_locked, group_cloud_version and the lists, although leaving
    // them out is fine. The last text is the array form with 25 elements against 24 members, hence
    // the length in its error.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {R"({"breach_key":"a","breach_key":"b"})", "duplicate field `breach_key`"},
        {R"({"schedule_locked":null})", "invalid type: null, expected a boolean"},
        {R"({"group_cloud_version":null})", "invalid type: null, expected i64"},
        {R"({"suppressed_breach_keys":null})", "invalid type: null, expected a sequence"},
        {R"({"suppressed_breach_keys":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"breach_release_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"("x")", "invalid type: string \"x\", expected struct GroupLock"},
        {"[null,null,null,null,null,false,null,null,false,false,null,null,null,[],[],"
             "null,null,false,0,null,null,null,null,false,null]",
         "invalid length 25, expected fewer elements in array"},
    };
    for (const auto& [text, error] : failures) {
        auto g = json::from_text<GroupLock>(text);
        ASSERT_FALSE(g) << text;
        EXPECT_EQ(g.error().message, error);
    }
    // An unknown member is skipped, nested content included, so a text with extra members still
    // loads. It is not kept: writing the lock again drops it.
    auto nulls = json::from_text<GroupLock>(R"({"breach_key":null,"newer_member":{"x":[1]}})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->breach_key);
    EXPECT_EQ(json::to_text(*nulls, json::Layout::compact).find("newer_member"), std::string::npos);

    // An array fills the members in order and may stop early: two elements set breach_release_at
    // and breach_key, and the rest keep their defaults, as the version 0 shows.
    auto positional = json::from_text<GroupLock>(R"([1700000000,"manual"])");
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->breach_key, "manual");
    EXPECT_EQ(positional->group_cloud_version, 0);
}

// A file from before the mark says nobody joined; a mark that cannot be read
// as "no" says somebody did, so that no cloud lifts the lock early.
TEST(GroupLock, AnotherOwnerJoiningIsReadFailingClosed) {
    // Only an absent member or a literal false gives false. Values of the wrong type are accepted
    // as true instead of failing the whole read, unlike schedule_locked, which refuses null.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"owner_user_id":"A"})", false},
        {R"({"other_owner_joined":false})", false},
        {R"({"other_owner_joined":true})", true},
        {R"({"other_owner_joined":null})", true},
        {R"({"other_owner_joined":"no"})", true},
        {R"({"other_owner_joined":0})", true},
        {R"({"other_owner_joined":{}})", true},
    };
    for (const auto& [text, joined] : cases) {
        auto g = json::from_text<GroupLock>(text);
        ASSERT_TRUE(g) << text << ": " << g.error().text();
        EXPECT_EQ(g->other_owner_joined.set, joined) << text;
    }
    // Written back as the answer it was read as.
    const std::string rewritten =
        json::to_text(json::from_text<GroupLock>(R"({"other_owner_joined":"x"})").value(), json::Layout::compact);
    EXPECT_NE(rewritten.find(R"("other_owner_joined":true)"), std::string::npos) << rewritten;
}

TEST(GroupLock, EnforcementStatus) {
    GroupLock g = every_member_set();
    // Fifty seconds after the first time asked about, so this breach is still pending there while
    // the active one has just ended.
    g.pending_breach_release_at = 1700000050;

    const auto at_release = group_enforcement_status("tradovate", g, 1700000000);
    EXPECT_FALSE(at_release.breach_locked);  // over at the release time itself
    EXPECT_TRUE(at_release.breach_pending);
    EXPECT_EQ(at_release.breach_key, "daily_loss");  // kept while not yet cleared
    EXPECT_EQ(at_release.unlock_override_until, "2023-11-14T22:16:40+00:00");  // in the past, still shown

    // The breach holds while the time is less than breach_release_at, so one second earlier it is
    // still locked. The override text is 1700000200 in UTC, 200 seconds after 22:13:20.
    const auto before = group_enforcement_status("tradovate", g, 1699999999);
    EXPECT_TRUE(before.breach_locked);
    EXPECT_EQ(json::write(write_group_status(before), json::Layout::compact, json::KeyOrder::ascending),
              R"({"breach_key":"daily_loss","breach_locked":true,"breach_pending":true,"group":"tradovate",)"
              R"("ninja_blocked":true,"owner_user_id":"u-owner","schedule_locked":true,"tradovate_blocked":true,)"
              R"("unlock_override_breach_key":"schedule","unlock_override_until":"2023-11-14T22:16:40+00:00"})");

    const auto blank = group_enforcement_status("ninjatrader", GroupLock{}, 0);
    EXPECT_EQ(json::write(write_group_status(blank), json::Layout::compact, json::KeyOrder::ascending),
              R"({"breach_key":null,"breach_locked":false,"breach_pending":false,"group":"ninjatrader",)"
              R"("ninja_blocked":false,"owner_user_id":null,"schedule_locked":false,"tradovate_blocked":false,)"
              R"("unlock_override_breach_key":null,"unlock_override_until":null})");

    GroupLock far;
    // Roughly 9,500 years after 1970, which is past four-digit years, so the status carries no
    // override text at all.
    far.unlock_override_until = 300000000000;
    EXPECT_FALSE(group_enforcement_status("x", far, 0).unlock_override_until);
}

TEST(GroupLock, HeartbeatListIsSortedByGroupName) {
    // Listed out of order here; the result must put "ninjatrader" first because n sorts before t.
    const std::map<std::string, GroupLock> groups{{"tradovate-demo", {}}, {"ninjatrader", {}}};
    EXPECT_EQ(sorted_keys(groups), (std::vector<std::string>{"ninjatrader", "tradovate-demo"}));
}

}  // namespace
}  // namespace vb
