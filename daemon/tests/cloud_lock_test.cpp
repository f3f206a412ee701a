#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/cloud_lock.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

using test::utc;

TEST(CloudLock, EmptyDataIsAnUnlockedDocument) {
    auto lock = read_cloud_lock_answer(R"({"data":{}})");
    ASSERT_TRUE(lock) << lock.error().text();
    EXPECT_FALSE(lock->locked);
    EXPECT_EQ(lock->version, 0);
    EXPECT_FALSE(lock->until || lock->reason || lock->sourceDevice || lock->adminUnlock);
    EXPECT_TRUE(lock->unlockOverrideBreachKeys.empty() && lock->groupLocks.empty() && lock->accessLocks.empty());
}

TEST(CloudLock, ReadsAFullDocument) {
    auto lock = read_cloud_lock_answer(R"({"data":{"locked":true,"until":null,"version":7,"reason":"manual",
        "sourceDevice":"d1","adminUnlock":{"version":3,"group":"tradovate"},
        "unlockOverrideBreachKeys":{"b":["x"],"a":[],"b":["y"]},
        "groupLocks":[{"group":"tradovate-demo","locked":true,"version":2,"createdAt":"x"}],
        "accessLocks":[{"product":"tradovate","until":"2026-12-18T22:00:00Z"}]},"meta":1})");
    ASSERT_TRUE(lock) << lock.error().text();
    EXPECT_EQ(lock->adminUnlock->version, 3);
    EXPECT_EQ(lock->unlockOverrideBreachKeys.at("b"), std::vector<std::string>{"y"});
    EXPECT_EQ(lock->groupLocks.at(0).version, 2);
    EXPECT_EQ(lock->accessLocks.at(0).product, "tradovate");
}

TEST(CloudLock, ReaderFailures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "missing field `data`"},
        {R"({"data":{"groupLocks":[{"locked":true}]}})", "missing field `group`"},
        {R"({"data":{"accessLocks":[{"product":"x"}]}})", "missing field `until`"},
        {R"({"data":{"locked":null}})", "invalid type: null, expected a boolean"},
        {R"({"data":{"version":null}})", "invalid type: null, expected i64"},
        {R"({"data":{"groupLocks":null}})", "invalid type: null, expected a sequence"},
        {R"({"data":{"unlockOverrideBreachKeys":null}})", "invalid type: null, expected a map"},
        {R"({"data":{"unlockOverrideBreachKeys":{"a":"daily"}}})", "invalid type: string \"daily\", expected a sequence"},
        {R"({"data":{"locked":true,"locked":true}})", "duplicate field `locked`"},
        {R"({"data":{"groupLocks":[[]]}})", "invalid length 0, expected struct CloudGroupLock with 6 elements"},
        {R"({"data":{"accessLocks":[["x"]]}})", "invalid length 1, expected struct CloudAccessLock with 2 elements"},
        {R"({"data":{"adminUnlock":1}})", "invalid type: integer `1`, expected struct AdminUnlock"},
    };
    for (const auto& [body, error] : cases) {
        auto lock = read_cloud_lock_answer(body);
        ASSERT_FALSE(lock) << body;
        EXPECT_EQ(lock.error().message, error);
    }
}

TEST(CloudLock, ActiveAccessProducts) {
    const UnixSeconds now = utc(2026, 12, 17, 12);
    CloudLock lock;
    lock.accessLocks = {
        {"tradovate", "2026-12-18T22:00:00Z"},
        {" TRADOVATE ", "2026-12-18T22:00:00Z"},
        {"ninja_trader2", "2026-12-17T12:00:01Z"},
        {"expired", "2026-12-17T12:00:00Z"},
        {"unparsable", "tomorrow"},
        {"with-hyphen", "2026-12-18T22:00:00Z"},
        {"with blank", "2026-12-18T22:00:00Z"},
        {std::string(65, 'a'), "2026-12-18T22:00:00Z"},
        {"caf\xC3\xA9", "2026-12-18T22:00:00Z"},
        {"  ", "2026-12-18T22:00:00Z"},
    };
    EXPECT_EQ(active_access_products(lock, now), (std::vector<std::string>{"ninja_trader2", "tradovate"}));
}

TEST(CloudLock, LockReasonMatches) {
    const UnixSeconds release = utc(2026, 12, 17, 22);
    CloudGroupLock g{"tradovate-demo", true, std::nullopt, 1, "Daily loss limit hit", std::nullopt};
    EXPECT_TRUE(lock_reason_matches(g, "Tradovate", "Daily Loss", release));
    g.until = "2026-12-17T21:59:59Z";
    EXPECT_FALSE(lock_reason_matches(g, "Tradovate", "Daily Loss", release));
    g.until = "2026-12-17T22:00:00Z";
    EXPECT_TRUE(lock_reason_matches(g, "Tradovate", "Daily Loss", release));
    g.until = "later";
    EXPECT_FALSE(lock_reason_matches(g, "Tradovate", "Daily Loss", release));
    g.until.reset();
    EXPECT_FALSE(lock_reason_matches(g, "Tradovate", "max trades", release));
    EXPECT_FALSE(lock_reason_matches(g, "ninjatrader", "Daily Loss", release));
    g.locked = false;
    EXPECT_FALSE(lock_reason_matches(g, "Tradovate", "Daily Loss", release));

    const CloudGroupLock keyless{"tradovate", true, std::nullopt, 1, "Desktop local lock", std::nullopt};
    EXPECT_TRUE(lock_reason_matches(keyless, "tradovate-live", "Desktop local lock", release));
    const CloudGroupLock no_reason{"tradovate", true, std::nullopt, 1, std::nullopt, std::nullopt};
    EXPECT_TRUE(lock_reason_matches(no_reason, "tradovate", "manual", release));
}

TEST(CloudLock, ParseOverrideBreachKeys) {
    const std::map<std::string, std::vector<std::string>> raw{
        {"Tradovate-Demo", {"daily loss", "time_window"}},
        {"tradovate", {"Cooldown", "  ", std::string(65, 'x')}},
        {" * ", {"max_trades"}},
        {"with blank", {"daily loss"}},
        {"with.dot", {"daily loss"}},
        {std::string(65, 'g'), {"daily loss"}},
        {"ninjatrader", {"Desktop local lock"}},
    };
    const OverrideBreachKeys expected{{"*", {"max_trades"}}, {"tradovate", {"daily_loss", "schedule"}}};
    EXPECT_EQ(parse_override_breach_keys(raw), expected);
}

TEST(CloudLock, OverrideBreachKeysAreCapped) {
    std::map<std::string, std::vector<std::string>> raw;
    for (int i = 0; i < 70; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "g%02d", i);
        raw[name] = {"daily loss"};
    }
    EXPECT_EQ(parse_override_breach_keys(raw).size(), 64u);

    std::vector<std::string> values(32, "nothing");
    values.push_back("max trades");  // the 33rd value is ignored
    EXPECT_TRUE(parse_override_breach_keys({{"tradovate", values}}).empty());
}

// A version far ahead of the last one seen is refused wherever it sits in
// the document, the edge itself included; with nothing seen yet any version
// is the first.
TEST(CloudLock, VersionLeapsFarAheadAreRefused) {
    const std::int64_t limit = version_leap_limit;
    struct Case {
        const char* name;
        std::string data;
        std::int64_t last_seen;
        std::optional<std::string> refusal;
    };
    const std::string top = "9223372036854775807";
    const std::vector<Case> cases{
        {"just within the limit", R"({"version":)" + std::to_string(limit + 8) + "}", 9, std::nullopt},
        {"exactly the limit ahead", R"({"version":)" + std::to_string(limit + 9) + "}", 9,
         "lock document version " + std::to_string(limit + 9) + " is 4294967296 or more ahead of the last seen version 9"},
        {"a timestamp version first seen", R"({"version":1797000000000})", 0, std::nullopt},
        {"top of the range first seen", R"({"version":)" + top + "}", 0, std::nullopt},
        {"in a group lock", R"({"version":10,"groupLocks":[{"group":"g","version":)" + top + "}]}", 9,
         "lock document version " + top + " is 4294967296 or more ahead of the last seen version 9"},
        {"in the administrator unlock", R"({"version":10,"adminUnlock":{"version":)" + top + "}}", 9,
         "lock document version " + top + " is 4294967296 or more ahead of the last seen version 9"},
        {"older and negative versions", R"({"version":-5,"groupLocks":[{"group":"g","version":3}]})", 9, std::nullopt},
        {"a negative last seen is nothing seen", R"({"version":)" + top + "}", -100, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto lock = read_cloud_lock_answer(R"({"data":)" + c.data + "}");
        ASSERT_TRUE(lock) << c.name;
        EXPECT_EQ(version_leap(*lock, c.last_seen), c.refusal) << c.name;
    }
}

TEST(CloudLock, RelayBody) {
    const auto text = [](const json::Value& v) { return json::write(v, json::Layout::compact, json::KeyOrder::ascending); };
    EXPECT_EQ(text(build_lock_relay_body(0, "manual", "dev-1", std::nullopt, 5)),
              R"({"durationMinutes":1,"reason":"manual","sourceDevice":"dev-1"})");
    for (std::optional<std::int64_t> observed : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0},
                                                 std::optional<std::int64_t>{-3}}) {
        EXPECT_EQ(text(build_lock_relay_body(90, "Daily Loss", "dev-1", "Tradovate-Live", observed)),
                  R"({"durationMinutes":90,"group":"tradovate","observedVersion":0,"reason":"Daily Loss","sourceDevice":"dev-1"})");
    }
    EXPECT_EQ(text(build_lock_relay_body(5, "r", "d", "ninjatrader-demo", 4)),
              R"({"durationMinutes":5,"group":"ninjatrader","observedVersion":4,"reason":"r","sourceDevice":"d"})");
}

}  // namespace
}  // namespace vb
