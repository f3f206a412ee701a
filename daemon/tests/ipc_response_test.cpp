#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ipc/app_response.hpp"

namespace vb {
namespace {

TEST(AppResponse, PongIsFifteenBytes) { EXPECT_EQ(write_app_response(PongReply{}), R"({"type":"pong"})"); }

TEST(AppResponse, ErrorMessageIsEscapedOnOneLine) {
    EXPECT_EQ(write_app_response(ErrorReply{"a \"q\" \\ b\nc\x1f"}),
              R"({"type":"error","message":"a \"q\" \\ b\nc\u001f"})");
}

TEST(AppResponse, NonFiniteFiguresAreNull) {
    FeedSnapshot feed;
    feed.pnl = std::numeric_limits<double>::quiet_NaN();
    feed.psi = std::numeric_limits<double>::infinity();
    feed.accounts.push_back(AccountSnapshot{3, "acc", std::nan(""), 1.5, "tradovate/x", "tradovate", true});
    EXPECT_EQ(write_app_response(feed),
              R"({"type":"feed","connected":false,"authenticated":false,"broker":null,"account_id":null,"pnl":null,)"
              R"("trade_count":0,"psi":null,"round_trips":0,"win_rate":0.0,"risk_reward":0.0,"consecutive_losses":0,)"
              R"("accounts":[{"id":3,"name":"acc","balance":null,"pnl":1.5,"login":"tradovate/x","broker":"tradovate","demo":true}],)"
              R"("last_error":null})");
}

TEST(AppResponse, StatusWritesEveryGroupMember) {
    DaemonStatus status;
    status.enforcing = true;
    status.blocked_attempt_sequence = 2;
    status.blocked_attempt_at = 1700000000;
    BrokerGroupStatus group;
    group.group = "tradovate";
    group.breach_locked = true;
    group.release_at = 1700003600;
    status.brokers.push_back(group);
    EXPECT_EQ(write_app_response(status),
              R"({"type":"status","enforcing":true,"lock_active":false,"elevated":false,"brokers":[{"group":"tradovate",)"
              R"("enforcing":false,"breach_locked":true,"breach_pending":false,"schedule_locked":false,"cloud_locked":false,)"
              R"("release_at":1700003600,"hosts_blocked":false,"firewall_blocked":false,"accounts_capped":false,)"
              R"("flatten_verified":false}],"cloud_relay_pending":false,"blocked_attempt_sequence":2,"blocked_attempt_at":1700000000,)"
              R"("lock_state_unsaved":false,"rules_store_unreadable":false})");
}

TEST(AppResponse, RulesWithoutLimitsWriteNulls) {
    RuleConfig rules;
    rules.time_windows.push_back(TimeWindow{31, 570, 575});
    EXPECT_EQ(write_app_response(rules),
              R"({"type":"rules","active":false,"breach_action":"wait_until_flat","loss_limit":null,"profit_target":null,)"
              R"("max_trades":null,"max_contracts":null,"max_contracts_symbol":null,"max_open_positions":null,)"
              R"("weekly_loss_limit":null,"weekly_profit_target":null,"max_consecutive_losses":null,"psi_below":null,)"
              R"("cooldown_minutes":null,"time_windows":[{"days":31,"start_min":570,"end_min":575}]})");
}

}  // namespace
}  // namespace vb
