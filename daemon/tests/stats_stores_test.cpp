/*
 * Tests the JSON files the daemon keeps in its data folder: loss streaks with their week figures,
 * cooldowns, and the cached account lists. A test puts a file there, either as raw text or through
 * the store's own functions, then loads it back and compares the result with the state in memory.
 * The cooldown and streak functions work on state the caller owns and write it out in the same
 * step, so memory and file are checked separately, also where the write fails. Waiting and ended
 * cooldowns depend on the clock, so those tests count from one reading of it and move it to stand
 * for a stop. Fixed texts of earlier forms pin what must still load.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include <fmt/core.h>

#include "anchored_clock.hpp"
#include "data_dir_env.hpp"
#include "pal/data_dir.hpp"
#include "state/account_cache.hpp"
#include "state/cooldowns.hpp"
#include "state/stateful_store.hpp"

namespace {

// The form of `cooldowns.json` the builds before the waiting was recorded
// read: the ends alone.
struct EndsOnlyCooldowns {
    // End of each cooldown in seconds, keyed by group.
    std::map<std::string, vb::UnixSeconds> cooldowns;
};

}  // namespace

// The specialization has to stand outside vb, in a scope that encloses json, and ahead of the
// first from_text call that uses it.
template <>
struct json::Record<EndsOnlyCooldowns> {
    static constexpr std::string_view name = "EndsOnlyCooldowns";
    // Only this one key is named, so a parse of a file that also has "waiting" succeeds only while
    // unnamed keys are passed over.
    static constexpr auto members = std::tuple{json::defaulted("cooldowns", &EndsOnlyCooldowns::cooldowns)};
};

namespace vb {
namespace {

using test::read_all;
using test::write_all;

// An entry that holds only a week and a streak, as earlier forms carry them.
GroupStateful week_and_streak(std::optional<std::int64_t> week, std::optional<double> anchor, std::uint32_t streak) {
    // Members not set here keep their defaults, so comparing a loaded entry with this one also
    // checks that nothing else was filled in.
    GroupStateful entry;
    entry.week_id = week;
    entry.week_anchor = anchor;
    entry.loss_streak = streak;
    return entry;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own scratch folder
// and no files left by another.
class StatsStores : public ::testing::Test {
protected:
    // Several tests write a file directly before any store function has run, so the folder must
    // exist by then.
    void SetUp() override { std::filesystem::create_directories(data_.data_dir()); }
    test::ScratchDataDir data_{"stats"};
};

// The oldest form has the figures at the top level with no groups. Loading puts them under
// "tradovate", and the next save writes the current form.
TEST_F(StatsStores, StatefulLegacyMigration) {
    const std::int64_t week = 202650;
    write_all(stateful_file_path(), R"({"week_id": 202650, "week_anchor": 100.5, "loss_streak": 2})");
    StatefulState state = load_stateful();
    ASSERT_EQ(state.groups.size(), 1u);
    EXPECT_EQ(state.groups.at("tradovate"), week_and_streak(week, 100.5, 2));
    ASSERT_TRUE(save_stateful(state));
    // Compared as whole text, so member order, indentation and the nulls of unset figures are all
    // fixed here. A member added to the stored form has to be added to this text too.
    EXPECT_EQ(read_all(stateful_file_path()),
              "{\n  \"groups\": {\n    \"tradovate\": {\n      \"week_id\": 202650,\n      \"week_anchor\": 100.5,\n"
              "      \"last_realized\": null,\n      \"last_day\": null,\n      \"realized_at_close\": null,\n"
              "      \"last_round_trips\": null,\n      \"fills_at_close\": null,\n      \"closes_ahead\": 0,\n"
              "      \"result_due\": false,\n      \"result_in_balance\": false,\n      \"last_open_size\": null,\n      \"positions\": {},\n"
              "      \"contract_trips\": null,\n      \"trips_ahead\": {},\n"
              "      \"loss_streak\": 2,\n      \"week_cash\": 0.0,\n      \"week_open\": 0.0,\n"
              "      \"last_balance\": null,\n      \"balance_realized\": null,\n      \"balance_day\": null,\n"
              "      \"last_open\": null,\n      \"last_open_week\": null,\n"
              "      \"last_week_figure\": null,\n      \"week_figure_week\": null\n    }\n  },\n"
              "  \"accounts\": {}\n}");

    // Once "groups" is present the top-level week_id is not merged in: the group has its streak of
    // 7 and no week.
    write_all(stateful_file_path(), R"({"week_id": 1, "groups": {"tradovate": {"loss_streak": 7}}})");
    EXPECT_EQ(load_stateful().groups.at("tradovate"), week_and_streak(std::nullopt, std::nullopt, 7));
}

// An account as the build before trips were kept by contract wrote it: it
// loads with what it holds, the members it lacks at their defaults.
// A streak that did not reach the file is said to be unsaved, so that the
// next pass writes it again, until a write succeeds.
TEST_F(StatsStores, AStatefulSaveThatFailsIsUnsavedUntilOneSucceeds) {
    const auto path = stateful_file_path();
    std::filesystem::create_directories(path / "blocking");  // a folder in the file's place refuses the rename
    StatefulState state;
    state.accounts["demo/1"] = week_and_streak(202650, 100.0, 3);
    ::testing::internal::CaptureStderr();
    // Only this call runs while stderr is captured, because the log is compared as a whole and any
    // other output would break the match.
    const auto failed = save_stateful(state);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed);
    EXPECT_EQ(log, "[stateful] stateful.json not written: " + failed.error().message() + "; will retry\n");
    // The call takes no argument, so the unsaved mark is kept apart from the StatefulState that
    // failed to save.
    EXPECT_TRUE(stateful_unsaved());

    // The folder in the file's place has a child, so it takes remove_all to clear it; a plain
    // remove refuses a folder that is not empty.
    std::filesystem::remove_all(path);
    ASSERT_TRUE(save_stateful(state));
    EXPECT_FALSE(stateful_unsaved());
    EXPECT_EQ(load_stateful().accounts.at("demo/1").loss_streak, 3u);
}

TEST_F(StatsStores, StatefulAccountsOfAnEarlierFormLoad) {
    // late_until and open_levels are no longer among the members a save writes, and they must not
    // stop the rest from loading. contract_trips and week_open are absent and come from their
    // defaults.
    write_all(stateful_file_path(), R"({"accounts": {"live/7": {"week_id": 202650, "week_anchor": 10000.0,
        "last_realized": -10.0, "last_day": 1000, "realized_at_close": -10.0, "last_round_trips": 1, "fills_at_close": 2,
        "closes_ahead": 1, "result_due": true, "late_until": 1150, "last_open_size": 0, "open_levels": [],
        "loss_streak": 1, "week_cash": 0.0}}})");
    const GroupStateful entry = load_stateful().accounts.at("live/7");
    EXPECT_EQ(entry.loss_streak, 1u);
    EXPECT_EQ(entry.closes_ahead, 1u);
    EXPECT_TRUE(entry.result_due);
    EXPECT_EQ(entry.contract_trips, std::nullopt) << "its next reading starts the day's count afresh";
    EXPECT_EQ(entry.week_open, 0);
    EXPECT_EQ(entry.last_open, std::nullopt) << "a week it first reads counts its lots' whole result";
}

TEST_F(StatsStores, StatefulFilesThatReadAsDefault) {
    // One bad figure costs the whole file, not just its entry: a null or negative loss_streak
    // leaves a state without even the group "g".
    const char* cases[] = {
        R"({"week_id": 1, "legacy_week_id": 2})",
        R"({"groups": {"g": {"loss_streak": null}}})",
        R"({"groups": {"g": {"loss_streak": -1}}})",
        "not json",
    };
    for (const char* text : cases) {
        write_all(stateful_file_path(), text);
        EXPECT_EQ(load_stateful(), StatefulState{}) << text;
    }
    // By contrast, null is a proper value for an optional figure, and an unknown key is passed
    // over, so this group loads with everything at its default.
    write_all(stateful_file_path(), R"({"groups": {"g": {"week_anchor": null, "other": 1}}})");
    EXPECT_EQ(load_stateful().groups.at("g"), GroupStateful{});
}

TEST_F(StatsStores, GroupFiguresOfAnEarlierFormAreCarriedToTheGroupsAccounts) {
    // The older week has the highest anchor of all, so a choice made by anchor before week would
    // show up as 20000.
    GroupStateful last_week;
    last_week.week_id = 1;
    last_week.week_anchor = 20000;
    GroupStateful this_week;
    this_week.week_id = 2;
    this_week.week_anchor = 10000;
    this_week.loss_streak = 3;
    // '|' sorts after 'u', so under the key "|tradovate" this entry comes last in the map. Simply
    // keeping the last entry of the week would give 9500 instead of 10000.
    GroupStateful this_week_lower = this_week;
    this_week_lower.week_anchor = 9500;
    GroupStateful group_entry = this_week;
    group_entry.week_anchor = 16000;
    group_entry.loss_streak = 4;

    struct Case {
        const char* name;
        std::map<std::string, GroupStateful> groups;
        std::vector<AccountEquity> accounts;
        std::map<std::string, GroupStateful> carried;  // week_id, week_anchor and loss_streak of each
        // Entries of the carried group are removed, whether keyed by its name or by "user|name".
        // In the first case three go and the one for rithmic stays.
        std::size_t groups_left;
    };
    const auto figures = week_and_streak;
    // The anchors given out add up to the group's anchor. In the second case the group began the
    // week at 16000 and its accounts now hold 9000 and 6000, a result of -1000. live/8 is anchored
    // at its own 6000 and live/7 takes the rest, 16000 - 6000 = 10000, so the sum still shows
    // -1000. live/8 is listed twice but counts once; counted twice, it would leave live/7 only
    // 4000. The streak is not divided: each account gets all 4.
    const Case cases[] = {
        {"per signed-in account: the latest week's, the higher anchor among equals",
         {{"u1|tradovate", last_week}, {"u2|tradovate", this_week}, {"|tradovate", this_week_lower},
          {"u1|rithmic", last_week}},
         {{"live/7", 9000}},
         {{"live/7", figures(2, 10000, 3)}},
         1},
        {"the group's own entry outranks those; two accounts keep the group's week result",
         {{"tradovate", group_entry}, {"u3|tradovate", last_week}},
         {{"live/7", 9000}, {"live/8", 6000}, {"live/8", 6000}},
         {{"live/7", figures(2, 10000, 4)}, {"live/8", figures(2, 6000, 4)}},
         0},
        {"no accounts known yet: nothing moves", {{"tradovate", group_entry}}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatefulState state;
        state.groups = c.groups;
        // The return value says whether anything moved, which tells the caller whether the state
        // has changed.
        EXPECT_EQ(carry_group_figures(state, "tradovate", c.accounts), !c.carried.empty());
        EXPECT_EQ(state.accounts, c.carried);
        EXPECT_EQ(state.groups.size(), c.groups_left);
        // A repeat finds no group entry left to carry or, in the last case, still no account to
        // carry it to.
        EXPECT_FALSE(carry_group_figures(state, "tradovate", c.accounts)) << "carried once";
    }

    StatefulState state;
    state.groups = {{"tradovate", group_entry}};
    // live/7 already has figures, so it takes no part in the sharing: live/8 receives the full
    // 16000, with nothing taken off for live/7's 9000.
    state.accounts["live/7"] = figures(2, 9000, 0);
    EXPECT_TRUE(carry_group_figures(state, "tradovate", {{"live/7", 9000}, {"live/8", 6000}}));
    EXPECT_EQ(state.accounts.at("live/7"), figures(2, 9000, 0)) << "an account's own figures stay";
    EXPECT_EQ(state.accounts.at("live/8"), figures(2, 16000, 4));
}

TEST_F(StatsStores, ANewLossStartsTheCooldownItsRulesName) {
    const struct {
        const char* name;
        // Unset and zero both mean that a loss starts no cooldown: no tracker is added and no file
        // is written.
        std::optional<std::uint32_t> minutes;
        bool starts;
    } cases[] = {
        {"ten minutes", 10, true},
        {"no cooldown minutes", std::nullopt, false},
        {"zero cooldown minutes", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the file written by the ten-minute case would otherwise
        // fail the existence check of the next two.
        std::filesystem::remove(cooldowns_file_path(pal::data_dir()));
        CooldownTrackers trackers;
        RuleConfig rules;
        rules.cooldown_minutes = c.minutes;
        // The end is counted from a clock reading inside the call, so it is bounded by readings on
        // both sides: ten minutes is 600 seconds after some moment between them.
        const UnixSeconds before = clock_now();
        start_cooldown(trackers, "tradovate", rules);
        const UnixSeconds after = clock_now();
        EXPECT_EQ(trackers.contains("tradovate"), c.starts);
        EXPECT_EQ(std::filesystem::exists(cooldowns_file_path(pal::data_dir())), c.starts);
        if (c.starts) {
            const auto until = trackers.at("tradovate").cooldown_until;
            EXPECT_GE(*until, before + 600);
            EXPECT_LE(*until, after + 600);
            EXPECT_EQ(load_cooldowns(pal::data_dir()).at("tradovate").cooldown_until, until);
        }
    }
}

// A cooldown that cannot be written still holds in memory, says so, keeps
// its end when its loss is seen again, and is written once the file can be.
TEST_F(StatsStores, ACooldownThatCannotBeWrittenIsWrittenLater) {
    const auto path = cooldowns_file_path(pal::data_dir());
    std::filesystem::create_directories(path / "blocking");  // a folder in the file's place refuses the rename
    RuleConfig rules;
    rules.cooldown_minutes = 30;
    CooldownTrackers trackers;
    // The error reports only the failed write; the tracker is in the map all the same, so the
    // cooldown applies at once.
    EXPECT_FALSE(start_cooldown(trackers, "tradovate", rules).has_value());
    // A copy, because later calls change the map and the first end is needed for comparison.
    const CooldownTracker started = trackers.at("tradovate");
    ASSERT_TRUE(started.cooldown_until.has_value());
    EXPECT_TRUE(started.unsaved);
    EXPECT_FALSE(save_unsaved_cooldowns(trackers).has_value());

    std::filesystem::remove_all(path);
    // Ends are compared in seconds, so the pause must exceed one full second for a restarted
    // cooldown to differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a restart would give a later end
    EXPECT_TRUE(start_cooldown(trackers, "tradovate", rules).has_value()) << "the same loss, seen again";
    EXPECT_EQ(trackers.at("tradovate").cooldown_until, started.cooldown_until);
    EXPECT_FALSE(trackers.at("tradovate").unsaved);
    EXPECT_EQ(load_cooldowns(pal::data_dir()).at("tradovate").cooldown_until, started.cooldown_until);

    // The path now holds the file just written, which must go before a folder of the same name can
    // be created.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "blocking");
    EXPECT_FALSE(start_cooldown(trackers, "other", rules).has_value());
    std::filesystem::remove_all(path);
    EXPECT_TRUE(save_unsaved_cooldowns(trackers).has_value()) << "written at the next poll without a new loss";
    // A save writes the whole map, not only the unsaved tracker. "tradovate" was already saved,
    // but its file was deleted above, and it is back beside "other".
    EXPECT_EQ(load_cooldowns(pal::data_dir()).size(), 2u);
    // With nothing left unsaved the call still reports success, so it can be made at every poll.
    EXPECT_TRUE(save_unsaved_cooldowns(trackers).has_value());
}

// A cooldown held back with its group's open positions moves its end on so
// that it is served whole once it takes hold, and waits owing its minutes;
// one that already ends later waits too, keeping its end; an ended one and
// another group's stay as they are.
TEST_F(StatsStores, AWaitingCooldownsEndMovesOnWithTheWait) {
    const UnixSeconds now = clock_now();
    CooldownTrackers trackers{{"tradovate", CooldownTracker{now + 30}}, {"ninjatrader", CooldownTracker{now + 30}},
                              {"late", CooldownTracker{now + 7200}}, {"ended", CooldownTracker{now - 1}}};
    // The end becomes the later of the present one and the given time plus the minutes. For
    // "tradovate" that is now + 15 + 600 = now + 615 in place of now + 30; for "late", now + 7200
    // is already beyond it and stays. Both record the 10 minutes owed. "absent" has no tracker and
    // gets none.
    ASSERT_TRUE(defer_waiting_cooldowns(trackers, {"tradovate", "late", "ended", "absent"}, now + 15, 10));
    EXPECT_EQ(trackers.at("tradovate"), (CooldownTracker{now + 615, 10}));
    EXPECT_EQ(trackers.at("ninjatrader"), (CooldownTracker{now + 30})) << "not held back";
    EXPECT_EQ(trackers.at("late"), (CooldownTracker{now + 7200, 10}));
    EXPECT_EQ(trackers.at("ended"), (CooldownTracker{now - 1}));
    EXPECT_FALSE(trackers.contains("absent"));
    EXPECT_EQ(load_cooldowns(pal::data_dir()).at("tradovate"), (CooldownTracker{now + 615, 10})) << "written";
}

// A waiting cooldown is owed in full after any stop, until the schedule puts
// it on its group; from then on a stop longer than what is left ends it.
TEST_F(StatsStores, AWaitingCooldownOwesItsMinutesUntilItTakesHold) {
    const UnixSeconds now = clock_now();
    CooldownTrackers trackers{{"tradovate", CooldownTracker{now + 30}}};
    ASSERT_TRUE(defer_waiting_cooldowns(trackers, {"tradovate"}, now + 15, 10));
    const auto written = read_all(cooldowns_file_path(pal::data_dir()));
    // Reads the file the way a build that knows only the ends would, which must work even while a
    // cooldown is waiting.
    const auto ends_only = json::from_text<EndsOnlyCooldowns>(written);
    ASSERT_TRUE(ends_only.has_value()) << written;
    EXPECT_EQ(ends_only->cooldowns, (std::map<std::string, UnixSeconds>{{"tradovate", now + 615}}))
        << "an earlier build reads the moved end";

    {
        // Moves the clock on an hour for this block only, as if the daemon had been down. Loading
        // now owes the minutes afresh: 3600 + 600 = 4200, later than the stored 615. Leaving the
        // block puts the clock back before the cooldown takes hold.
        test::AnchoredClock stopped_past_the_minutes{now + 3600};
        EXPECT_EQ(load_cooldowns(pal::data_dir()).at("tradovate"), (CooldownTracker{now + 4200, 10}));
    }
    // Taking hold drops the owed minutes and leaves the end alone, in memory and in the file. A
    // group without a tracker is not an error.
    ASSERT_TRUE(mark_cooldowns_taken_hold(trackers, {"tradovate", "absent"}));
    EXPECT_EQ(trackers.at("tradovate"), (CooldownTracker{now + 615}));
    EXPECT_EQ(load_cooldowns(pal::data_dir()).at("tradovate"), (CooldownTracker{now + 615}));
    // The same stop as before, but no minutes are owed any more: the end at now + 615 lies before
    // now + 3600, so the tracker is dropped on load.
    test::AnchoredClock stopped_past_its_end{now + 3600};
    EXPECT_TRUE(load_cooldowns(pal::data_dir()).empty()) << "taken hold: a stop past its end ends it";
}

// A running cooldown waits unless its group has a schedule lock whose release is still ahead. The
// flag alone is not enough: rithmic is marked locked, but its release passed 5 seconds ago, so it
// waits like tradovate, which has no lock entry. An ended cooldown never waits.
TEST_F(StatsStores, ACooldownWaitsUntilAScheduleLockHoldsItsGroup) {
    const UnixSeconds now = clock_now();
    const CooldownTrackers trackers{{"tradovate", CooldownTracker{now + 600}}, {"ninjatrader", CooldownTracker{now + 600}},
                                    {"rithmic", CooldownTracker{now + 600}}, {"ended", CooldownTracker{now - 1}}};
    std::map<std::string, GroupLock> groups;
    groups["ninjatrader"].schedule_locked = true;
    groups["ninjatrader"].schedule_release_at = now + 600;
    groups["rithmic"].schedule_locked = true;
    groups["rithmic"].schedule_release_at = now - 5;  // a lock that ended
    EXPECT_EQ(waiting_cooldown_groups(trackers, groups, now), (std::set<std::string>{"rithmic", "tradovate"}));
}

TEST_F(StatsStores, LoadCooldownsKeepsRunningOnesAndOwesWaitingOnesInFull) {
    const UnixSeconds now = clock_now();
    struct Case {
        const char* name;
        std::string file;
        std::optional<CooldownTracker> loaded;  // the "g" tracker, none when ended
    };
    // A group listed under "waiting" loads with the later of its stored end and now plus its
    // minutes: ends at now - 3600 and now + 60 both become now + 600, while now + 7200 stays. A
    // group not listed keeps its end, or is dropped once that has passed. Minutes without an end,
    // as for "h", make no tracker.
    const Case cases[] = {
        {"ends alone, as earlier builds wrote them: running", fmt::format(R"({{"cooldowns": {{"g": {}}}}})", now + 3600),
         CooldownTracker{now + 3600}},
        {"ends alone, as earlier builds wrote them: ended", fmt::format(R"({{"cooldowns": {{"g": {}}}}})", now - 1),
         std::nullopt},
        {"not waiting, running", fmt::format(R"({{"cooldowns": {{"g": {}}}, "waiting": {{"h": 10}}}})", now + 60),
         CooldownTracker{now + 60}},
        {"not waiting, stopped past its end",
         fmt::format(R"({{"cooldowns": {{"g": {}}}, "waiting": {{"h": 10}}}})", now - 60), std::nullopt},
        {"waiting, stopped past the minutes",
         fmt::format(R"({{"cooldowns": {{"g": {}}}, "waiting": {{"g": 10}}}})", now - 3600), CooldownTracker{now + 600, 10}},
        {"waiting, stopped a while", fmt::format(R"({{"cooldowns": {{"g": {}}}, "waiting": {{"g": 10}}}})", now + 60),
         CooldownTracker{now + 600, 10}},
        {"waiting, ending later than the minutes",
         fmt::format(R"({{"cooldowns": {{"g": {}}}, "waiting": {{"g": 10}}}})", now + 7200), CooldownTracker{now + 7200, 10}},
        {"waiting with no end", R"({"cooldowns": {}, "waiting": {"g": 10}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(cooldowns_file_path(pal::data_dir()), c.file);
        const auto trackers = load_cooldowns(pal::data_dir());
        // An absent tracker is turned into nullopt so that ended and running cases go through one
        // comparison.
        EXPECT_EQ(trackers.contains("g") ? std::optional(trackers.at("g")) : std::nullopt, c.loaded);
        EXPECT_FALSE(trackers.contains("h"));
    }
}

TEST_F(StatsStores, MatchCooldownKind) {
    const CooldownTrackers trackers{{"g", CooldownTracker{1000}}};
    struct Case {
        UnixSeconds now;
        std::optional<UnixSeconds> schedule;
        std::optional<TimeLockMatch> match;
    };
    // The later end names the kind, and a tie at 1000 goes to the cooldown. A cooldown is over in
    // the very second it ends, so at 1000 it no longer matches. The schedule's end is not compared
    // with now: at 1000 an end of 900 is still returned.
    const Case cases[] = {
        {500, 900, TimeLockMatch{TimeLockKind::cooldown, 1000}},
        {500, 1000, TimeLockMatch{TimeLockKind::cooldown, 1000}},
        {500, 1200, TimeLockMatch{TimeLockKind::schedule, 1200}},
        {500, std::nullopt, TimeLockMatch{TimeLockKind::cooldown, 1000}},
        {1000, std::nullopt, std::nullopt},
        {1000, 900, TimeLockMatch{TimeLockKind::schedule, 900}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_cooldown_kind(trackers, c.now, c.schedule, "g"), c.match) << c.now;
    }
    EXPECT_EQ(match_cooldown_kind(trackers, 500, std::nullopt, "other"), std::nullopt);
}

// The strings and the flag differ from the defaults of a loaded snapshot, so a round trip that
// lost one of them would fail the comparison.
AccountSnapshot account(std::int64_t id, double balance) { return {id, "acct", balance, 0.0, "trader1", "tradovate", true}; }

TEST_F(StatsStores, AccountCache) {
    cache_accounts("k", {});
    EXPECT_FALSE(std::filesystem::exists(account_cache_path())) << "an empty list writes nothing";
    cache_accounts("k", {account(1, 50000.0)});
    cache_accounts("other", {account(2, 1.5)});
    // An empty list for a key already stored must not wipe it: "k" still has its account below.
    cache_accounts("k", {});
    EXPECT_EQ(load_account_cache().at("k"), std::vector<AccountSnapshot>{account(1, 50000.0)});

    const std::string before = read_all(account_cache_path());
    // Removing a key that is not there leaves the content of the file as it was.
    uncache_accounts("absent");
    EXPECT_EQ(read_all(account_cache_path()), before);
    uncache_accounts("other");
    EXPECT_FALSE(load_account_cache().contains("other"));

    // The two strings and the flag may be missing and take their defaults, and a whole number is
    // accepted as a balance. A figure such as pnl has no default, so its absence below loses the
    // whole cache.
    write_all(account_cache_path(), R"({"k": [{"id": 1, "name": "a", "balance": 2, "pnl": 0}]})");
    EXPECT_EQ(load_account_cache().at("k")[0], (AccountSnapshot{1, "a", 2.0, 0.0, "", "", false}));
    write_all(account_cache_path(), R"({"k": [{"id": 1, "name": "a", "balance": 2}]})");
    EXPECT_TRUE(load_account_cache().empty()) << "a missing figure fails the file";
}

TEST_F(StatsStores, AccountCacheWritesOnlyAChange) {
    const double not_finite = std::numeric_limits<double>::infinity();
    cache_accounts("k", {account(1, 5.0)});
    // JSON has no infinity, so the balance is stored as null.
    cache_accounts("bad", {account(2, not_finite)});
    // A stamp an hour old shows whether a call wrote the file.
    const auto aged = std::filesystem::last_write_time(account_cache_path()) - std::chrono::hours(1);
    // Setting the stamp back makes a rewrite visible even where the file system's time stamps are
    // too coarse to tell two quick writes apart.
    std::filesystem::last_write_time(account_cache_path(), aged);
    cache_accounts("k", {account(1, 5.0)});
    // Minus infinity is stored as null too, so this list equals the stored one although the
    // doubles differ.
    cache_accounts("bad", {account(2, -not_finite)});
    uncache_accounts("absent");
    EXPECT_EQ(std::filesystem::last_write_time(account_cache_path()), aged)
        << "lists already stored (null for a figure not finite) write nothing";

    cache_accounts("k", {account(1, 6.0)});
    EXPECT_NE(std::filesystem::last_write_time(account_cache_path()), aged);
    const AccountCache written = load_account_cache();
    EXPECT_EQ(written.at("k"), std::vector<AccountSnapshot>{account(1, 6.0)});
    // Writing "k" carries the other lists along, including one whose figure is null.
    EXPECT_TRUE(written.contains("bad"));

    // A file changed by someone else is read again before the next write.
    write_all(account_cache_path(), R"({"planted": [{"id": 3, "name": "p", "balance": 1, "pnl": 0}]})");
    // This is the list last written for "k", so a comparison with remembered content alone would
    // skip the write. Reading the file again shows that "k" is gone, and it is added beside
    // "planted".
    cache_accounts("k", {account(1, 6.0)});
    EXPECT_TRUE(load_account_cache().contains("planted"));
    EXPECT_TRUE(load_account_cache().contains("k"));
}

TEST_F(StatsStores, NonFiniteFigureCostsOnlyThatFigure) {
    cache_accounts("bad", {account(1, std::numeric_limits<double>::infinity())});
    cache_accounts("good", {account(2, 10.0)});
    const AccountCache cache = load_account_cache();
    ASSERT_EQ(cache.size(), 2u);
    // The null comes back as NaN, which never equals itself, so the snapshot cannot be compared
    // whole as the good one is; its id is checked on its own.
    EXPECT_TRUE(std::isnan(cache.at("bad")[0].balance));
    EXPECT_EQ(cache.at("bad")[0].id, 1);
    EXPECT_EQ(cache.at("good")[0], account(2, 10.0));
}

}  // namespace
}  // namespace vb
