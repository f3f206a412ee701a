#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "state/enforcement_state.hpp"
#include "state/file_text.hpp"
#include "state/state_file.hpp"
#include "test_files.hpp"
#include "test_time.hpp"

namespace fs = std::filesystem;

namespace vb {
namespace {

using test::read_all;
using test::write_all;

// Wednesday 16 Dec 2026 15:00 UTC (10:00 ET); the next daily reset is 22:00 UTC.
const UnixSeconds now = test::utc(2026, 12, 16, 15);
const UnixSeconds next_reset = test::utc(2026, 12, 16, 22);

class StateFile : public ::testing::Test {
protected:

    EnforcementState load_capturing(std::string& log) {
        ::testing::internal::CaptureStderr();
        EnforcementState s = load_state(file_, now);
        log = ::testing::internal::GetCapturedStderr();
        return s;
    }

    // The state a file with these bytes loads as.
    EnforcementState loaded(const std::string& bytes) {
        write_all(file_, bytes);
        auto read = read_state_file(file_, now);
        EXPECT_EQ(read.status, StateFileStatus::loaded) << read.parse_error;
        return std::move(read.state);
    }

    // The text saved after loading a file with these bytes.
    std::string saved_after_loading(const std::string& bytes) {
        write_all(file_, bytes);
        std::string log;
        EXPECT_TRUE(save_state(file_, load_capturing(log)));
        return read_all(file_);
    }

    test::TempDir dir_{"state"};
    fs::path file_ = dir_ / "state.json";
};

TEST_F(StateFile, DefaultStateIsWrittenWithAllKeysInOrder) {
    EXPECT_EQ(state_file_text(EnforcementState{}),
              "{\n"
              "  \"groups\": {},\n"
              "  \"cloud_locked\": false,\n"
              "  \"cloud_version\": 0,\n"
              "  \"cloud_until\": null,\n"
              "  \"admin_unlock_version\": 0,\n"
              "  \"admin_unlock_versions\": {},\n"
              "  \"breach_release_versions\": {},\n"
              "  \"cloud_relays_owed\": {},\n"
              "  \"cloud_lock_owner\": null,\n"
              "  \"cloud_versions\": {}\n"
              "}");
}

TEST_F(StateFile, FilesThatGiveTheDefaultStateSilently) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
        StateFileStatus status;
    };
    const Case cases[] = {
        {"missing", std::nullopt, StateFileStatus::missing},
        {"not utf-8", std::string("{\"cloud_until\": \"\xff\"}"), StateFileStatus::unreadable},
        {"empty object", std::string("{}"), StateFileStatus::loaded},
        {"unknown key", std::string(R"({"later_feature": [1, {"x": 2}]})"), StateFileStatus::loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file_);
        if (c.bytes) write_all(file_, *c.bytes);
        EXPECT_EQ(read_state_file(file_, now).status, c.status);
        std::string log;
        EXPECT_EQ(load_capturing(log), EnforcementState{});
        EXPECT_EQ(log, "");
        EXPECT_EQ(fs::exists(file_), c.bytes.has_value());
        if (c.bytes) {
            EXPECT_EQ(read_all(file_), *c.bytes);
        }
        EXPECT_FALSE(fs::exists(dir_ / "state.corrupt"));
    }
}

TEST_F(StateFile, CorruptFileIsSetAsideWithTheLogLine) {
    const std::string cases[] = {
        R"({"cloud_locked": true, "cloud_locked": false})",
        R"({"breach_locked": true, "legacy_breach_locked": true})",
        R"({"cloud_version": 1.0})",
        R"({"cloud_version": 9223372036854775808})",
        R"({"cloud_locked": null})",
        R"({"groups": null})",
        R"({"ninja_path": 5})",
        R"({} x)",
        R"({"groups": {"tradovate": {"breach_release_at": "soon"}}})",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        write_all(file_, bytes);
        EXPECT_EQ(read_state_file(file_, now).status, StateFileStatus::corrupt);
        EXPECT_TRUE(fs::exists(file_)) << "the in-memory read moves nothing";
        std::string log;
        EXPECT_EQ(load_capturing(log), EnforcementState{});
        EXPECT_TRUE(log.starts_with("[state] CORRUPT state.json (parse failed: ")) << log;
        EXPECT_TRUE(log.ends_with("); retaining file for recovery — using defaults\n")) << log;
        EXPECT_FALSE(fs::exists(file_));
        EXPECT_EQ(read_all(dir_ / "state.corrupt"), bytes);
    }
}

TEST_F(StateFile, DuplicateUnderBothNamesIsNamedByTheFirstName) {
    write_all(file_, R"({"breach_locked": true, "legacy_breach_locked": true})");
    const auto read = read_state_file(file_, now);
    EXPECT_TRUE(read.parse_error.starts_with("duplicate field `legacy_breach_locked`")) << read.parse_error;
}

TEST_F(StateFile, LegacyMigration) {
    struct Case {
        const char* bytes;
        std::optional<GroupLock> tradovate;
    };
    GroupLock breach;
    breach.breach_release_at = next_reset;
    GroupLock blocked;
    blocked.tradovate_blocked = true;
    blocked.ninja_blocked = true;
    blocked.ninja_path = "C:\\nt.exe";
    GroupLock existing;
    existing.owner_user_id = "u1";
    const Case cases[] = {
        {R"({"breach_locked": true})", breach},
        {R"({"tradovate_blocked": true, "ninja_blocked": true, "ninja_path": "C:\\nt.exe"})", blocked},
        {R"({"ninja_path": "C:\\nt.exe"})", std::nullopt},
        {R"({"tradovate_blocked": true, "groups": {"tradovate": {"owner_user_id": "u1"}}})", existing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        write_all(file_, c.bytes);
        const auto read = read_state_file(file_, now);
        ASSERT_EQ(read.status, StateFileStatus::loaded);
        if (c.tradovate) {
            ASSERT_EQ(read.state.groups.size(), 1u);
            EXPECT_EQ(read.state.groups.at("tradovate"), *c.tradovate);
        } else {
            EXPECT_TRUE(read.state.groups.empty());
        }
    }
    // The migration is written by the next save, without any legacy key.
    write_all(file_, R"({"breach_locked": true})");
    std::string log;
    const auto state = load_capturing(log);
    EXPECT_EQ(read_all(file_), R"({"breach_locked": true})") << "the migration alone saves nothing";
    ASSERT_TRUE(save_state(file_, state));
    const std::string saved = read_all(file_);
    EXPECT_EQ(saved.find("\"breach_locked\""), std::string::npos);
    EXPECT_NE(saved.find("\"tradovate\""), std::string::npos);
}

TEST_F(StateFile, TheSingleOwedRelayOfAnEarlierFileBecomesItsOwnersRelay) {
    using Relays = std::map<std::string, OwedRelay>;
    struct Case {
        const char* name;
        std::string bytes;
        Relays owed;
    };
    const std::string until = std::to_string(next_reset);
    const Case cases[] = {
        {"a relay of an owner",
         R"({"cloud_push_until": )" + until +
             R"(, "cloud_push_owner": "A", "cloud_push_group": "tradovate", "cloud_push_reason": "daily_loss"})",
         {{"A", {next_reset, "tradovate", "daily_loss"}}}},
        {"a relay latched signed out, on every group",
         R"({"cloud_push_until": )" + until + R"(, "cloud_push_owner": null, "cloud_push_group": null})",
         {{"", {next_reset, std::nullopt, std::nullopt}}}},
        {"nothing owed", R"({"cloud_push_until": null, "cloud_push_owner": "A", "cloud_push_reason": "manual"})", {}},
        {"beside another owner's relay",
         R"({"cloud_push_until": )" + until + R"(, "cloud_push_owner": "A", "cloud_relays_owed": {"B": {"until": 5}}})",
         {{"A", {next_reset, std::nullopt, std::nullopt}}, {"B", {5, std::nullopt, std::nullopt}}}},
        {"the same owner's relay ending later is kept",
         R"({"cloud_push_until": 5, "cloud_push_owner": "A", "cloud_relays_owed": {"A": {"until": )" + until + "}}}",
         {{"A", {next_reset, std::nullopt, std::nullopt}}}},
        {"the same owner's relay ending earlier gives way",
         R"({"cloud_push_until": )" + until + R"(, "cloud_push_owner": "A", "cloud_relays_owed": {"A": {"until": 5}}})",
         {{"A", {next_reset, std::nullopt, std::nullopt}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaded(c.bytes).cloud_relays_owed, c.owed);
    }
    // An unreadable earlier relay fails the file rather than dropping the relay.
    write_all(file_, R"({"cloud_push_until": "soon", "cloud_push_owner": "A"})");
    EXPECT_EQ(read_state_file(file_, now).status, StateFileStatus::corrupt);
    // The next save writes the relay in the new form only.
    const std::string saved = saved_after_loading(R"({"cloud_push_until": )" + until + R"(, "cloud_push_owner": "A"})");
    EXPECT_EQ(saved.find("cloud_push"), std::string::npos) << saved;
    EXPECT_EQ(read_state_file(file_, now).state.cloud_relays_owed, (Relays{{"A", {next_reset, std::nullopt, std::nullopt}}}));
}

TEST_F(StateFile, TheSingleBreachReleaseVersionOfAnEarlierFileGoesToTheUsersItNames) {
    using Versions = std::map<std::string, std::int64_t>;
    struct Case {
        const char* name;
        const char* bytes;
        Versions versions;
    };
    const Case cases[] = {
        {"the account lock's owner", R"({"breach_release_version": 7, "cloud_lock_owner": "A"})", {{"A", 7}}},
        {"a lock's owner", R"({"breach_release_version": 4, "groups": {"tradovate": {"owner_user_id": "B"}}})",
         {{"B", 4}}},
        {"the one user with versions, whose own later one stays",
         R"({"breach_release_version": 7, "cloud_versions": {"A": 9}, "breach_release_versions": {"A": 9}})",
         {{"A", 9}}},
        {"two users: each needs a later version",
         R"({"breach_release_version": 7, "cloud_versions": {"A": 9},
             "groups": {"tradovate": {"relay_acknowledged": {"owner": "B", "version": 2, "until": 5}}}})",
         {{"A", 7}, {"B", 7}}},
        {"no release yet", R"({"breach_release_version": 0, "cloud_versions": {"A": 1}})", {}},
        {"no user named: no release of any user's lock to keep", R"({"breach_release_version": 7})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaded(c.bytes).breach_release_versions, c.versions);
    }
    write_all(file_, R"({"breach_release_version": "seven", "cloud_lock_owner": "A"})");
    EXPECT_EQ(read_state_file(file_, now).status, StateFileStatus::corrupt);
    // The next save writes the versions in the new form only.
    const std::string saved = saved_after_loading(R"({"breach_release_version": 7, "cloud_lock_owner": "A"})");
    EXPECT_EQ(saved.find("\"breach_release_version\""), std::string::npos) << saved;
    EXPECT_EQ(read_state_file(file_, now).state.breach_release_versions, (Versions{{"A", 7}}));
}

// A group of user A in a breach lock, beside A's administrator unlock of
// version 3 and a breach release of version 3 that came before the lock.
EnforcementState unlocked_before_state() {
    EnforcementState s;
    GroupLock g;
    g.owner_user_id = "A";
    g.breach_release_at = next_reset;
    g.breach_key = "daily_loss";
    s.groups["tradovate"] = g;
    s.admin_unlock_versions["A"] = 3;
    s.breach_release_versions["A"] = 3;
    return s;
}

TEST_F(StateFile, LoadingKeepsALatchedBreachAndWritesNothing) {
    EnforcementState before = unlocked_before_state();
    before.cloud_relays_owed["A"] = {next_reset, "tradovate", "daily_loss"};
    before.cloud_lock_owner = "A";
    before.groups["tradovate"].relay_acknowledged = RelayAcknowledgement{"A", 4, next_reset};
    ASSERT_TRUE(save_state(file_, before));

    std::string log;
    EXPECT_EQ(load_capturing(log), before);
    EXPECT_EQ(log, "");
    EXPECT_EQ(read_all(file_),
              "{\n"
              "  \"groups\": {\n"
              "    \"tradovate\": {\n"
              "      \"breach_release_at\": 1797458400,\n"
              "      \"breach_key\": \"daily_loss\",\n"
              "      \"pending_breach_release_at\": null,\n"
              "      \"pending_owner_user_id\": null,\n"
              "      \"pending_breach_key\": null,\n"
              "      \"schedule_locked\": false,\n"
              "      \"schedule_release_at\": null,\n"
              "      \"schedule_reason\": null,\n"
              "      \"tradovate_blocked\": false,\n"
              "      \"ninja_blocked\": false,\n"
              "      \"ninja_path\": null,\n"
              "      \"unlock_override_until\": null,\n"
              "      \"unlock_override_breach_key\": null,\n"
              "      \"suppressed_breach_keys\": [],\n"
              "      \"observed_active_breach_keys\": [],\n"
              "      \"cloud_release_version\": null,\n"
              "      \"cloud_release_owner_user_id\": null,\n"
              "      \"group_cloud_locked\": false,\n"
              "      \"group_cloud_version\": 0,\n"
              "      \"group_cloud_until\": null,\n"
              "      \"group_cloud_owner_user_id\": null,\n"
              "      \"owner_user_id\": \"A\",\n"
              "      \"relay_acknowledged\": {\n"
              "        \"owner\": \"A\",\n"
              "        \"version\": 4,\n"
              "        \"until\": 1797458400\n"
              "      },\n"
              "      \"other_owner_joined\": false\n"
              "    }\n"
              "  },\n"
              "  \"cloud_locked\": false,\n"
              "  \"cloud_version\": 0,\n"
              "  \"cloud_until\": null,\n"
              "  \"admin_unlock_version\": 0,\n"
              "  \"admin_unlock_versions\": {\n"
              "    \"A\": 3\n"
              "  },\n"
              "  \"breach_release_versions\": {\n"
              "    \"A\": 3\n"
              "  },\n"
              "  \"cloud_relays_owed\": {\n"
              "    \"A\": {\n"
              "      \"until\": 1797458400,\n"
              "      \"group\": \"tradovate\",\n"
              "      \"reason\": \"daily_loss\"\n"
              "    }\n"
              "  },\n"
              "  \"cloud_lock_owner\": \"A\",\n"
              "  \"cloud_versions\": {}\n"
              "}");
    EXPECT_EQ(next_reset, 1797458400);
}

TEST_F(StateFile, ReadingNeverLiftsALockWhateverTheUnlockMarks) {
    struct Case {
        const char* name;
        void (*change)(EnforcementState&);
    };
    const Case cases[] = {
        {"an unlock of the owner at the release mark", [](EnforcementState&) {}},
        {"an unlock of a group without owner", [](EnforcementState& s) { s.groups["tradovate"].owner_user_id.reset(); }},
        {"a pending breach and a schedule lock",
         [](EnforcementState& s) {
             GroupLock& g = s.groups["tradovate"];
             g.pending_owner_user_id = "A";
             g.pending_breach_release_at = next_reset;
             g.pending_breach_key = "max_trades";
             g.schedule_locked = true;
             g.schedule_release_at = next_reset;
             g.schedule_reason = "window";
         }},
        {"the owner's relay owed",
         [](EnforcementState& s) { s.cloud_relays_owed["A"] = {next_reset, std::nullopt, std::nullopt}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnforcementState s = unlocked_before_state();
        c.change(s);
        ASSERT_TRUE(save_state(file_, s));
        const std::string bytes = read_all(file_);
        EXPECT_EQ(read_state_file(file_, now).state, s);
        std::string log;
        EXPECT_EQ(load_capturing(log), s);
        EXPECT_EQ(read_all(file_), bytes);
    }
}

// The record of the service's last write answers from memory: a change of
// the state in memory shows as unsaved at once, a change of the file once the
// tamper check's look at it (recheck_state_record) found it, whatever the
// file's age when the service last found it saved. A young file is read
// again even when its size and write time are kept: a rewrite in the same tick
// of the file system's clock leaves both as they were.
TEST_F(StateFile, SavedStateShowsEveryLaterChange) {
    EnforcementState locked;
    locked.cloud_locked = true;
    locked.cloud_version = 4;
    const auto keep_stamp = [](const fs::path& file, auto rewrite) {
        const auto written = fs::last_write_time(file);
        rewrite();
        fs::last_write_time(file, written);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&, EnforcementState&)> change;
        bool checks_young_file_only;
    };
    const Case cases[] = {
        {"file removed", [](const fs::path& f, EnforcementState&) { fs::remove(f); }, false},
        {"file holds another state",
         [](const fs::path& f, EnforcementState&) { write_all(f, state_file_text(EnforcementState{})); }, false},
        {"state in memory changed", [](const fs::path&, EnforcementState& s) { s.cloud_version = 5; }, false},
        {"same size and write time, other bytes",
         [&](const fs::path& f, EnforcementState& s) {
             std::string text = state_file_text(s);
             text.replace(text.find("4"), 1, "7");
             keep_stamp(f, [&] { write_all(f, text); });
         },
         true},
    };
    for (const bool aged : {false, true}) {
        for (const auto& c : cases) {
            if (aged && c.checks_young_file_only) continue;
            SCOPED_TRACE(std::string(c.name) + (aged ? ", file an hour old" : ", file just written"));
            EnforcementState state = locked;
            ASSERT_TRUE(save_state(file_, state));
            EXPECT_TRUE(state_saved_as_recorded(file_, state));
            if (aged) fs::last_write_time(file_, fs::last_write_time(file_) - std::chrono::hours(1));
            ASSERT_TRUE(state_saved(file_, state));
            ASSERT_TRUE(state_saved(file_, state));
            recheck_state_record();
            EXPECT_TRUE(state_saved_as_recorded(file_, state));
            c.change(file_, state);
            recheck_state_record();
            EXPECT_FALSE(state_saved_as_recorded(file_, state));
            EXPECT_FALSE(state_saved(file_, state));
            ASSERT_TRUE(save_state(file_, state));
            EXPECT_TRUE(state_saved_as_recorded(file_, state));
            EXPECT_TRUE(state_saved(file_, state));
        }
    }
    fs::remove(file_);
    EXPECT_TRUE(state_saved(file_, EnforcementState{}));
    EXPECT_TRUE(state_saved_as_recorded(file_, EnforcementState{}));
    EXPECT_FALSE(state_saved_as_recorded(file_, locked));
    // The service's load takes what the file holds as the record.
    ASSERT_TRUE(save_state(file_, locked));
    write_all(file_, state_file_text(EnforcementState{}));
    EXPECT_EQ(load_state(file_, now), EnforcementState{});
    EXPECT_TRUE(state_saved_as_recorded(file_, EnforcementState{}));
    EXPECT_FALSE(state_saved_as_recorded(file_, locked));
}

// A pass that saves what the file holds writes nothing: the file keeps its
// write time, so its stamp goes on vouching for the state without a read.
TEST_F(StateFile, SavingWhatTheFileHoldsWritesNothing) {
    EnforcementState locked;
    locked.cloud_locked = true;
    ASSERT_TRUE(save_state(file_, locked));
    const auto hour_ago = fs::last_write_time(file_) - std::chrono::hours(1);
    fs::last_write_time(file_, hour_ago);
    ASSERT_TRUE(state_saved(file_, locked));

    ASSERT_TRUE(save_state(file_, locked));
    EXPECT_EQ(fs::last_write_time(file_), hour_ago);
    EXPECT_TRUE(state_saved_as_recorded(file_, locked));

    locked.cloud_version = 9;
    ASSERT_TRUE(save_state(file_, locked));
    EXPECT_NE(fs::last_write_time(file_), hour_ago);
    EXPECT_EQ(read_all(file_), state_file_text(locked));
}

// What the stores' saves leave at the file's place, by what was there.
TEST_F(StateFile, ReplacingAFileOnlyWhenItsTextChanged) {
    const fs::path elsewhere = dir_ / "elsewhere.json";
    struct Case {
        const char* name;
        std::function<bool()> before;  // false: cannot be set up on this system
        bool written;
    };
    const Case cases[] = {
        {"no file", [] { return true; }, true},
        {"the same text", [&] { return write_all(file_, "text"), true; }, false},
        {"other text", [&] { return write_all(file_, "other"), true; }, true},
        {"the same text with more after it", [&] { return write_all(file_, "text\n"), true; }, true},
        {"a link to a file with the same text",
         [&] {
             write_all(elsewhere, "text");
             std::error_code unsupported;  // Wine makes no links
             fs::create_symlink(elsewhere, file_, unsupported);
             return !unsupported;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file_);
        if (!c.before()) continue;
        std::optional<fs::file_time_type> stamp;
        if (fs::exists(file_)) {
            fs::last_write_time(file_, fs::last_write_time(file_) - std::chrono::hours(1));
            stamp = fs::last_write_time(file_);
        }
        ASSERT_TRUE(replace_file_if_changed(file_, "text"));
        EXPECT_EQ(read_all(file_), "text");
        EXPECT_FALSE(fs::is_symlink(file_));
        EXPECT_EQ(!stamp || fs::last_write_time(file_) != *stamp, c.written);
        EXPECT_EQ(read_all(elsewhere), fs::exists(elsewhere) ? "text" : "");
    }
}

TEST_F(StateFile, SaveCreatesTheDataDirectory) {
    const fs::path nested = dir_.path() / "a" / "b" / "state.json";
    ASSERT_TRUE(save_state(nested, EnforcementState{}));
    EXPECT_EQ(read_all(nested), state_file_text(EnforcementState{}));
}

}  // namespace
}  // namespace vb
