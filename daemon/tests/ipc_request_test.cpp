#include <gtest/gtest.h>

#include "ipc/app_request.hpp"
#include "json/reader.hpp"

namespace vb {
namespace {

std::expected<AppRequest, std::string> read(std::string_view text) {
    auto parsed = json::parse(text, request_reading);
    EXPECT_TRUE(parsed) << text;
    return parse_app_request(*parsed);
}

struct Refusal {
    std::string_view text;
    std::string_view message;
};

TEST(AppRequest, RefusalsNameTheFirstFault) {
    const Refusal cases[] = {
        {R"({"type":"Ping"})", "unknown variant `Ping`, expected one of `ping`, `get_status`, `apply_block`, "
                               "`connect_feed`, `connect_oauth`, `get_feed`, `disconnect`, `set_rules`, `get_rules`, "
                               "`set_cloud_auth`, `clear_cloud_auth`"},
        {R"({"token":"x","kind":1})", "missing field `type`"},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        {R"([1])", "invalid type: sequence, expected internally tagged enum AppRequest"},
        {R"({"type":"set_rules","rules":{"active":true},"sync_cloud":null})", "invalid type: null, expected a boolean"},
        {R"({"type":"set_rules","rules":[]})", "invalid length 0, expected struct RuleConfig with 14 elements"},
        {R"({"type":"set_rules","rules":"x"})", R"(invalid type: string "x", expected struct RuleConfig)"},
        {R"({"type":"set_rules","rules":{"breach_action":"flat"}})",
         "unknown variant `flat`, expected `wait_until_flat` or `close_then_block`"},
        {R"({"type":"connect_oauth","access_token":"t","demo":"true"})",
         R"(invalid type: string "true", expected a boolean)"},
        // `broker` comes before `access_token` is found missing.
        {R"({"type":"connect_oauth","broker":5})", "invalid type: integer `5`, expected a string"},
        {R"({"type":"connect_feed","creds":{"app_id":"a","app_version":"1","cid":1,"sec":"s","device_id":"d"}})",
         "missing field `name`"},
        {R"({"type":"connect_feed","creds":{"name":"n","password":"p","app_id":"a","app_version":"1","cid":12.0,"sec":"s","device_id":"d"}})",
         "invalid type: floating point `12.0`, expected i64"},
        {R"({"type":"connect_feed","creds":{"name":"n","password":"p","app_id":"a","app_version":"1","cid":9223372036854775808,"sec":"s","device_id":"d"}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"type":"apply_block","targets":{}})", "invalid type: map, expected a sequence"},
        {R"({"type":"apply_block","targets":[{"exe_path":"x"}]})", "missing field `kind`"},
        {R"({"type":"apply_block","targets":[{"kind":"ninjatrader"}]})",
         "unknown variant `ninjatrader`, expected `tradovate` or `ninja_trader`"},
        {R"({"type":"apply_block","targets":[7]})", "invalid type: integer `7`, expected internally tagged enum Target"},
        {R"({"type":"set_cloud_auth","api_base_url":"a","jwt":"j","device_id":"d","user_id":null})",
         "invalid type: null, expected a string"},
        {R"({"type":"set_cloud_auth","jwt":"j"})", "missing field `api_base_url`"},
    };
    for (const auto& c : cases) {
        const auto request = read(c.text);
        ASSERT_FALSE(request) << c.text;
        EXPECT_EQ(request.error(), c.message) << c.text;
    }
}

std::string set_rules_with_windows(std::size_t count) {
    std::string windows;
    for (std::size_t i = 0; i < count; ++i) windows += (i ? "," : "") + std::string(R"({"days":127,"start_min":0,"end_min":1440})");
    return R"({"type":"set_rules","rules":{"active":true,"time_windows":[)" + windows + "]}}";
}

TEST(AppRequest, RuleSetsHoldAtMost128Windows) {
    EXPECT_TRUE(read(set_rules_with_windows(128)));
    EXPECT_TRUE(read(set_rules_with_windows(0)));
    const auto refused = read(set_rules_with_windows(129));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "too many time windows: 129, at most 128");
}

TEST(AppRequest, AbsentMembersTakeTheirDefaults) {
    const auto ping = read(R"({"type":"ping","token":3,"extra":[1,{"a":null}]})");
    ASSERT_TRUE(ping);
    EXPECT_TRUE(std::holds_alternative<PingRequest>(*ping));

    const auto oauth = read(R"({"type":"connect_oauth","access_token":"t","broker":null})");
    ASSERT_TRUE(oauth);
    const auto& o = std::get<ConnectOAuthRequest>(*oauth);
    EXPECT_FALSE(o.demo);
    EXPECT_EQ(o.broker, std::nullopt);

    const auto rules = read(R"({"type":"set_rules","rules":{"active":true}})");
    ASSERT_TRUE(rules);
    EXPECT_TRUE(std::get<SetRulesRequest>(*rules).sync_cloud);
    EXPECT_TRUE(std::get<SetRulesRequest>(*rules).rules.active);

    const auto auth = read(R"({"type":"set_cloud_auth","api_base_url":"a","jwt":"j","device_id":"d"})");
    ASSERT_TRUE(auth);
    EXPECT_EQ(std::get<SetCloudAuthRequest>(*auth).user_id, "");
    EXPECT_EQ(std::get<SetCloudAuthRequest>(*auth).protection_api_base_url, std::nullopt);

    const auto disconnect = read(R"({"type":"disconnect"})");
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(std::get<DisconnectRequest>(*disconnect).login, std::nullopt);

    const auto block = read(R"({"type":"apply_block","targets":[]})");
    ASSERT_TRUE(block);
    EXPECT_TRUE(std::get<ApplyBlockRequest>(*block).targets.empty());

    const auto creds = read(R"({"type":"connect_feed","creds":{"name":"n","password":"p","app_id":"a","app_version":"1","cid":7,"sec":"s","device_id":"d"}})");
    ASSERT_TRUE(creds);
    EXPECT_FALSE(std::get<ConnectFeedRequest>(*creds).creds.demo);
}

TEST(AppRequest, RepeatedKeyKeepsItsLastValueAtEveryLevel) {
    const auto request = read(R"({"type":"get_rules","type":"disconnect","login":"a","login":"b"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<DisconnectRequest>(*request).login, "b");

    const auto nested = read(R"({"type":"set_rules","rules":{"active":false,"active":true,"loss_limit":1,"loss_limit":2}})");
    ASSERT_TRUE(nested);
    EXPECT_TRUE(std::get<SetRulesRequest>(*nested).rules.active);
    EXPECT_EQ(std::get<SetRulesRequest>(*nested).rules.loss_limit, 2.0);
}

// A frame read at once (a first look at its type and token, the whole tree
// only for a request with members) gives what reading the whole tree gives:
// the same request and token, or the same fault.
TEST(AppRequest, ReadingAFrameGivesWhatTheWholeTreeGives) {
    const std::string_view cases[] = {
        R"({"type":"ping"})",
        R"({"type":"ping","extra":[1,{"a":null}],"type":"get_status"})",
        R"({"type":"disconnect","type":"ping"})",
        R"({"token":5,"type":"get_feed"})",
        R"({"type":"clear_cloud_auth","token":"t","token":"u"})",
        R"({"type":"ping","token":"t\u00e9\ud83d\ude00"})",
        R"({"type":"ping","x":tru})",
        R"({"type":"ping","x":"\q"})",
        R"({"type":5,"x":})",
        R"({"type":"ping"} x)",
        R"([{"type":"ping"}])",
        R"("ping")",
        R"({"x":1})",
        R"({"type":["ping"]})",
        R"({"type":"Ping"})",
        R"({"type":"set_rules","token":"t","rules":{"active":true}})",
        R"({"type":"disconnect","login":5,"token":"t"})",
        "{\"type\":\"ping\",\"\xFF\":\"\xE2\x82\"}",
        "{\"type\":\"ping\",\n  \"x\": [1,\n 2,]}",
    };
    for (const std::string_view text : cases) {
        const auto at_once = read_app_request(text);
        const auto parsed = json::parse(text, request_reading);
        if (!parsed) {
            ASSERT_FALSE(at_once) << text;
            EXPECT_EQ(at_once.error(), parsed.error().text()) << text;
            continue;
        }
        const auto whole = parse_app_request(*parsed);
        ASSERT_EQ(at_once.has_value(), whole.has_value()) << text;
        if (!whole) {
            EXPECT_EQ(at_once.error(), whole.error()) << text;
            continue;
        }
        EXPECT_EQ(at_once->request.index(), whole->index()) << text;
        const json::Value* token = parsed->find("token");
        EXPECT_EQ(at_once->token, token != nullptr && token->is_string() ? std::optional(token->as_string()) : std::nullopt)
            << text;
    }
}

TEST(AppRequest, TargetsStandForTheirBrokerGroupOnly) {
    const auto request = read(R"({"type":"apply_block","targets":[{"kind":"ninja_trader","exe_path":"C:\\x.exe"},{"kind":"tradovate","exe_path":5}]})");
    ASSERT_TRUE(request);
    const auto& targets = std::get<ApplyBlockRequest>(*request).targets;
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(target_group(targets[0]), "ninjatrader");
    EXPECT_EQ(target_group(targets[1]), "tradovate");
}

TEST(AppRequest, OnlyConnectionRuleAndCloudChangesNeedTheToken) {
    const std::pair<std::string_view, bool> cases[] = {
        {R"({"type":"ping"})", false},
        {R"({"type":"get_status"})", false},
        {R"({"type":"apply_block","targets":[]})", false},
        {R"({"type":"connect_oauth","access_token":"t"})", true},
        {R"({"type":"get_feed"})", false},
        {R"({"type":"disconnect"})", true},
        {R"({"type":"set_rules","rules":{"active":true}})", true},
        {R"({"type":"get_rules"})", false},
        {R"({"type":"set_cloud_auth","api_base_url":"a","jwt":"j","device_id":"d"})", true},
        {R"({"type":"clear_cloud_auth"})", true},
    };
    for (const auto& [text, guarded] : cases) {
        const auto request = read(text);
        ASSERT_TRUE(request) << text;
        EXPECT_EQ(request_needs_token(*request), guarded) << text;
    }
}

}  // namespace
}  // namespace vb
