/*
 * Pins down how a requested rule set combines with the one in force. The first tests call
 * merge_stricter_rules one field at a time: the result must not be looser than the current value,
 * and absent, zero or NaN input must not loosen it. Time windows are compared by the minutes of
 * the week they block, which blocked_week_minutes lays out from Monday 00:00, and the requested
 * list is then taken or refused as a whole. The last tests feed whole sets through
 * take_cloud_rules and take_pipe_rules, where the owner, the signed-in user and a held lock decide
 * which rules apply, who owns them and what waits or is pushed. The tests are independent of one
 * another, and most walk a table of cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

#include "rules/rule_merge.hpp"
#include "rules/time_windows.hpp"

namespace vb {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// One row of the table: an empty optional means the limit is not set, which is not the same as a
// limit of 0.
struct FloatCase {
    std::optional<double> current;
    std::optional<double> requested;
    std::optional<double> merged;
};

// The smaller limit wins, so 500 with 300 gives 300 and 500 with 800 stays 500. A request of 0 or
// -5 is numerically smaller but must not replace a limit of 500. With no current limit the request
// is taken as it is, even 0.
TEST(RuleMerge, LossLimitOnlyGetsSmaller) {
    const FloatCase cases[] = {
        {500, 300, 300}, {500, 800, 500}, {500, 0, 500},  {500, -5, 500},
        {500, std::nullopt, 500}, {std::nullopt, 800, 800}, {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 0, 0}, {500, 500, 500},
    };
    for (const auto& c : cases) {
        RuleConfig current, requested;
        current.loss_limit = c.current;
        requested.loss_limit = c.requested;
        // An unset limit is printed as -1 in the failure message.
        EXPECT_EQ(merge_stricter_rules(current, requested, false).loss_limit, c.merged)
            << c.current.value_or(-1) << " " << c.requested.value_or(-1);
    }
    // NaN compares false with every number, so the outcome of a bare comparison would depend on
    // the order of its operands. The limit in force has to survive whichever way the merge
    // compares.
    RuleConfig current, requested;
    current.loss_limit = 500;
    requested.loss_limit = nan_value;
    EXPECT_EQ(merge_stricter_rules(current, requested, false).loss_limit, 500.0);
}

// Here the larger number wins: psi_below 40 with 50 gives 50 and with 30 stays 40, and a cooldown
// of 10 with 15 gives 15 but with 5 stays 10. An absent request leaves the current value.
TEST(RuleMerge, ThresholdsWhereLargerIsStricter) {
    RuleConfig current;
    current.psi_below = 40;
    current.cooldown_minutes = 10;
    const std::pair<std::optional<double>, std::optional<double>> psi[] = {{50, 50}, {30, 40}, {std::nullopt, 40}};
    for (const auto& [requested, merged] : psi) {
        RuleConfig r;
        r.psi_below = requested;
        EXPECT_EQ(merge_stricter_rules(current, r, false).psi_below, merged);
    }
    const std::pair<std::optional<std::uint32_t>, std::uint32_t> cooldown[] = {{15, 15}, {5, 10}, {0, 10}, {std::nullopt, 10}};
    for (const auto& [requested, merged] : cooldown) {
        RuleConfig r;
        r.cooldown_minutes = requested;
        EXPECT_EQ(merge_stricter_rules(current, r, false).cooldown_minutes, merged);
    }
}

// Fewer trades are stricter, so 10 with 5 gives 5 and 10 with 12 stays 10, while a request of 0
// does not count as fewer. The loop also checks that active survives in every row.
TEST(RuleMerge, CountsActiveAndBreachAction) {
    RuleConfig current;
    current.max_trades = 10;
    current.active = true;
    current.breach_action = BreachAction::close_then_block;
    const std::pair<std::optional<std::uint32_t>, std::uint32_t> trades[] = {{5, 5}, {12, 10}, {0, 10}, {std::nullopt, 10}};
    for (const auto& [requested, merged] : trades) {
        RuleConfig r;
        r.max_trades = requested;
        const RuleConfig result = merge_stricter_rules(current, r, false);
        EXPECT_EQ(result.max_trades, merged);
        EXPECT_TRUE(result.active);
        // The request leaves breach_action untouched, and without a lock the current
        // close_then_block gives way to wait_until_flat.
        EXPECT_EQ(result.breach_action, BreachAction::wait_until_flat);
    }
    // The opposite direction: a request can switch the rules on.
    RuleConfig off, on;
    on.active = true;
    EXPECT_TRUE(merge_stricter_rules(off, on, false).active);
}

// The third argument of the merge is the lock. With it set, close_then_block on either side is
// enough to end with close_then_block; without it, a request for wait_until_flat withdraws the
// earlier choice.
TEST(RuleMerge, ConsentToCloseStaysWhileALockHoldsOrIsPending) {
    const std::tuple<BreachAction, BreachAction, bool, BreachAction> cases[] = {
        {BreachAction::close_then_block, BreachAction::wait_until_flat, true, BreachAction::close_then_block},
        {BreachAction::close_then_block, BreachAction::wait_until_flat, false, BreachAction::wait_until_flat},
        {BreachAction::wait_until_flat, BreachAction::close_then_block, true, BreachAction::close_then_block},
        {BreachAction::wait_until_flat, BreachAction::wait_until_flat, true, BreachAction::wait_until_flat},
    };
    for (const auto& [held, asked, locked, merged] : cases) {
        RuleConfig current, requested;
        current.breach_action = held;
        requested.breach_action = asked;
        EXPECT_EQ(merge_stricter_rules(current, requested, locked).breach_action, merged);
    }
}

TEST(RuleMerge, WindowsAreKeptUnlessEveryBlockedMinuteStaysBlocked) {
    // The mask's lowest bit is Monday, so this is Monday to Friday, 09:30 up to but not including
    // 09:35.
    const std::vector<TimeWindow> current{{0b11111, 570, 575}};
    struct Case {
        std::vector<TimeWindow> requested;
        bool adopted;
    };
    // Coverage counts, not the shape of the list. Dropping Friday's bit frees five minutes and is
    // refused, while two windows that meet at 572 block the same five minutes as one because the
    // end is exclusive. An empty list frees everything and is refused.
    const Case cases[] = {
        {{}, false},
        {{{0b11111, 540, 600}}, true},
        {{{0b01111, 570, 575}}, false},
        {{{0b11111, 570, 572}, {0b11111, 572, 575}}, true},
        {{{0b11111, 570, 575}, {0b11111, 570, 575}}, true},
    };
    for (const auto& c : cases) {
        RuleConfig cur, req;
        cur.time_windows = current;
        req.time_windows = c.requested;
        // The winning list comes back unchanged: no union is built, and split or duplicate windows
        // are not tidied up.
        EXPECT_EQ(merge_stricter_rules(cur, req, false).time_windows, c.adopted ? c.requested : current);
    }
    // With nothing blocked so far there is nothing to free, so ten minutes on Monday are enough to
    // be adopted.
    RuleConfig none, any;
    any.time_windows = {{1, 0, 10}};
    EXPECT_EQ(merge_stricter_rules(none, any, false).time_windows, any.time_windows);
}

TEST(RuleMerge, OvernightWindowsRunIntoTheNextDay) {
    // Index of Sunday's first minute, six full days after Monday 00:00.
    const std::size_t sunday = 6 * 1440;
    const auto sunday_night = blocked_week_minutes({{0b1000000, 1380, 60}});
    // 23:00 to midnight on Sunday gives 60 minutes, and midnight to 01:00 gives another 60. The
    // week is a ring, so the second part lands at the start of the set, on Monday.
    EXPECT_EQ(sunday_night.count(), 120u);
    EXPECT_TRUE(sunday_night.test(sunday + 1380));
    EXPECT_TRUE(sunday_night.test(59));  // Monday 00:59
    EXPECT_FALSE(sunday_night.test(60));

    // Ending at midnight keeps Sunday's hour but frees Monday 00:00 to 01:00, so the request is
    // refused.
    RuleConfig cur, req;
    cur.time_windows = {{0b1000000, 1380, 60}};
    req.time_windows = {{0b1000000, 1380, 1440}};
    EXPECT_EQ(merge_stricter_rules(cur, req, false).time_windows, cur.time_windows);

    // Equal start and end mean 24 hours, not zero: from Monday 10:00 to Tuesday 10:00, whose last
    // blocked minute is Tuesday 09:59.
    const auto whole_day = blocked_week_minutes({{0b1, 600, 600}});
    EXPECT_EQ(whole_day.count(), 1440u);
    EXPECT_TRUE(whole_day.test(1440 + 599));
}

// Requests that once passed as stricter while enforcement read them as
// looser: bounds past the end of a day count only within their day, as
// enforcement reads them.
TEST(RuleMerge, BoundsPastADayFreeNothingThatEnforcementBlocks) {
    const std::vector<TimeWindow> tuesday_hours{{0b10, 540, 1020}};  // Tuesday 09:00-17:00
    struct Case {
        const char* name;
        std::vector<TimeWindow> requested;
        bool adopted;
    };
    // A bound past 1440 does not reach into later days by itself. Monday 0 to 10080 blocks Monday
    // alone and leaves Tuesday free. With start 2000 after end 1980 the window is overnight:
    // nothing is left of Monday, and the part on the next day is cut at midnight, which blocks all
    // of Tuesday. The last row adds a window that blocks nothing, which does no harm to the
    // coverage.
    const Case cases[] = {
        {"Monday window running for a week", {{0b1, 0, 10080}}, false},
        {"Monday window naming Tuesday's minutes", {{0b1, 1440 + 540, 1440 + 1020}}, false},
        {"Sunday window past the end of the week", {{0b1000000, 0, 10080}}, false},
        {"overnight Monday start past the day", {{0b1, 2000, 1980}}, true},  // all of Tuesday
        {"every minute of every day", {{0x7F, 0, 1440}}, true},
        {"every day, start equal to end", {{0x7F, 0, 0}}, true},
        {"Tuesday until past midnight", {{0b10, 540, 3000}}, true},
        {"the same hours cut at a bound past the day", {{0b10, 540, 1020}, {0b1, 1440 + 540, 1440 + 1020}}, true},
    };
    for (const auto& c : cases) {
        RuleConfig cur, req;
        cur.time_windows = tuesday_hours;
        req.time_windows = c.requested;
        EXPECT_EQ(merge_stricter_rules(cur, req, false).time_windows, c.adopted ? c.requested : tuesday_hours) << c.name;
    }
}

TEST(RuleMerge, CurrentWindowsBlockingNothingGiveWayToAnyList) {
    RuleConfig cur, req;
    cur.time_windows = {{0b1, 1440, 1440 + 60}};  // starts past its day: blocks no minute
    // Establishes the premise, so that the merge below is tested with a non-empty list that covers
    // no minute.
    EXPECT_TRUE(blocked_week_minutes(cur.time_windows).none());
    // The request sets no windows. Against a list that blocks something this would be refused, as
    // there would be minutes to lose.
    EXPECT_EQ(merge_stricter_rules(cur, req, false).time_windows, req.time_windows);
}

// Rules on, with a daily loss limit of 500: the rules in force of the owner tests.
RuleConfig loss_limit_rules() {
    RuleConfig rules;
    rules.active = true;
    rules.loss_limit = 500;
    return rules;
}

// The owner's own set replaces the rules outright when no lock holds, even if it loosens them.
// While a lock holds, or when the set is another account's, it can only tighten. Ownership does
// not move from A to B; rules without an owner go to the user who brought the set.
TEST(RuleMerge, CloudRulesLoosenOnlyTheOwnersRulesAndOnlyWithoutALock) {
    const RuleConfig in_force = loss_limit_rules();
    RuleConfig looser;
    looser.active = false;
    RuleConfig stricter = in_force;
    stricter.loss_limit = 300;
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::optional<std::string> owner;
        std::string user;
        // The rows refer to the rule sets declared above, which must outlive the table.
        const RuleConfig& cloud;
        bool lock_held;
        const RuleConfig& rules;
        std::optional<std::string> owner_after;
        bool waits;
    };
    const Case cases[] = {
        {"the owner's looser set without a lock", "A", "A", looser, false, looser, "A", false},
        {"the owner's looser set while a lock holds", "A", "A", looser, true, in_force, "A", true},
        {"the owner's stricter set while a lock holds", "A", "A", stricter, true, stricter, "A", false},
        {"another account's looser set", "A", "B", looser, false, in_force, "A", false},
        {"another account's stricter set keeps the owner", "A", "B", stricter, false, stricter, "A", false},
        {"rules without owner only tighten, and become the user's", none, "B", looser, false, in_force, "B", false},
    };
    for (const auto& c : cases) {
        const CloudRulesTaken taken = take_cloud_rules(in_force, c.owner, c.cloud, c.user, c.lock_held);
        EXPECT_EQ(taken.rules, c.rules) << c.name;
        EXPECT_EQ(taken.owner, c.owner_after) << c.name;
        // The whole cloud set is kept for later in just one row, the owner's looser set under a
        // lock. A set that was taken, or one from another account, leaves nothing pending.
        EXPECT_EQ(taken.pending, c.waits ? std::optional<RuleConfig>(c.cloud) : std::nullopt) << c.name;
    }
}

// The signed-in user's cloud gets the merged set only when the rules in force
// are that user's; another account's limits never go into it.
TEST(RuleMerge, APipeEditPushesAnotherAccountsLimitsIntoNoCloud) {
    const RuleConfig in_force = loss_limit_rules();
    RuleConfig requested;
    requested.active = true;
    requested.max_trades = 4;
    // Differs from the request by the loss limit of 500, which is how the table tells whether that
    // limit went into the push.
    RuleConfig merged = in_force;
    merged.max_trades = 4;
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::optional<std::string> owner;
        std::optional<std::string> user;
        std::optional<std::string> owner_after;
        const RuleConfig& push;
    };
    const Case cases[] = {
        {"the user's own rules", "A", "A", "A", merged},
        {"rules without owner become the user's", none, "A", "A", merged},
        {"another account's rules stay its own", "B", "A", "B", requested},
        {"an account's rules while signed out", "B", none, "B", requested},
        {"no owner, signed out", none, none, none, merged},
    };
    for (const auto& c : cases) {
        const PipeRulesTaken taken = take_pipe_rules(in_force, c.owner, requested, c.user, false);
        // The rules in force tighten the same way in every row, whoever owns them; ownership
        // changes just the push. The merged set is pushed when the owner afterwards equals the
        // user, or when both are absent.
        EXPECT_EQ(taken.rules, merged) << c.name;
        EXPECT_EQ(taken.owner, c.owner_after) << c.name;
        EXPECT_EQ(taken.cloud_push, c.push) << c.name;
    }
}

}  // namespace
}  // namespace vb
