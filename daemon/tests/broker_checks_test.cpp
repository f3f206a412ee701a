#include "flatten/broker_checks.hpp"

#include <gtest/gtest.h>

namespace vb {
namespace {

using namespace std::chrono_literals;
using Clock = SessionTokens::Clock;

// A sign-in that counts its calls and answers `answer`.
struct SignIn {
    BrokerResult<std::string> answer = std::string("NEW");
    int calls = 0;
    std::function<BrokerResult<std::string>()> fn() {
        return [this] {
            ++calls;
            return answer;
        };
    }
};

TEST(SessionTokens, AKeptTokenIsReusedWithoutSigningIn) {
    SessionTokens tokens;
    SignIn sign_in;
    tokens.keep("tradovate/a", "POLLER");
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), Clock::time_point{}), "POLLER");
    EXPECT_EQ(sign_in.calls, 0);
}

TEST(SessionTokens, SignInsArePacedAndRefusalsDoubleTheWait) {
    SessionTokens tokens;
    SignIn sign_in;
    const Clock::time_point t0{};
    // No token: one sign-in, whose token is then reused.
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), t0), "NEW");
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), t0 + 1s), "NEW");
    EXPECT_EQ(sign_in.calls, 1);

    // Refused by the broker: no new sign-in until 5 minutes after the last.
    tokens.refused("tradovate/a", "NEW");
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), t0 + 2s), (BrokerResult<std::string>(std::unexpected("sign-in held back for 298s"))));
    EXPECT_EQ(sign_in.calls, 1);

    // The next sign-ins are refused: the wait doubles each time, up to an hour.
    sign_in.answer = std::unexpected(std::string("Too many requests"));
    testing::internal::CaptureStderr();
    Clock::time_point at = t0 + 5min;
    const std::chrono::minutes waits[] = {5min, 10min, 20min, 40min, 60min, 60min};
    for (const auto wait : waits) {
        EXPECT_FALSE(tokens.token_for("tradovate/a", sign_in.fn(), at));
        EXPECT_FALSE(tokens.token_for("tradovate/a", sign_in.fn(), at + wait - 1s));
        at += wait;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sign_in.calls, 7);
    EXPECT_NE(err.find("[flatten] tradovate/a: sign-in refused, the next one in 300s: Too many requests\n"), std::string::npos);
    EXPECT_NE(err.find("the next one in 3600s"), std::string::npos);

    // A good sign-in brings the wait back to 5 minutes; other sessions were never held.
    sign_in.answer = std::string("LATER");
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), at), "LATER");
    EXPECT_EQ(tokens.token_for("tradovate/b", sign_in.fn(), at), "LATER");
    tokens.refused("tradovate/a", "LATER");
    EXPECT_FALSE(tokens.token_for("tradovate/a", sign_in.fn(), at + 5min - 1s));
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), at + 5min), "LATER");
}

TEST(SessionTokens, ARefusalOfAnOlderTokenKeepsTheNewerOne) {
    SessionTokens tokens;
    SignIn sign_in;
    tokens.keep("tradovate/a", "OLD");
    tokens.keep("tradovate/a", "NEWER");
    tokens.refused("tradovate/a", "OLD");
    EXPECT_EQ(tokens.token_for("tradovate/a", sign_in.fn(), Clock::time_point{}), "NEWER");
    EXPECT_EQ(sign_in.calls, 0);
}

TEST(FindingRows, AFindingIsWrittenWhenItChangesAndOncePerTenMinutesWhileItStays) {
    FindingRows rows;
    const FindingRows::Clock::time_point t0{};
    EXPECT_TRUE(rows.due("flatten_failed", "s", "open 1", t0));
    EXPECT_FALSE(rows.due("flatten_failed", "s", "open 1", t0 + 9min));
    // Another finding, another subject or another kind is written at once.
    EXPECT_TRUE(rows.due("flatten_failed", "s", "open 2", t0 + 9min));
    EXPECT_TRUE(rows.due("flatten_failed", "t", "open 1", t0 + 9min));
    EXPECT_TRUE(rows.due("flatten", "s", "open 1", t0 + 9min));
    EXPECT_TRUE(rows.due("flatten_failed", "s", "open 1", t0 + 10min));
    EXPECT_FALSE(rows.due("flatten_failed", "s", "open 1", t0 + 19min));
    // Found clear in between: the same finding again is news.
    rows.clear("flatten_failed", "s");
    EXPECT_TRUE(rows.due("flatten_failed", "s", "open 1", t0 + 19min));
    EXPECT_FALSE(rows.due("flatten", "s", "open 1", t0 + 10min));
}

TEST(CloudFlatConfirmations, HoldForOneVersion) {
    CloudFlatConfirmations confirmations;
    confirmations.record(5, "tradovate/a", true);
    confirmations.record(5, "tradovate/b", true);
    confirmations.record(5, "tradovate/b", false);
    EXPECT_TRUE(confirmations.confirmed(5, "tradovate/a"));
    EXPECT_FALSE(confirmations.confirmed(5, "tradovate/b"));
    EXPECT_FALSE(confirmations.confirmed(6, "tradovate/a"));
    confirmations.record(6, "tradovate/b", true);
    EXPECT_FALSE(confirmations.confirmed(5, "tradovate/a"));
    EXPECT_FALSE(confirmations.confirmed(6, "tradovate/a"));
}

}  // namespace
}  // namespace vb
