#include "service/data_tree_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace vb {
namespace {

namespace fs = std::filesystem;
using Kind = pal::TreeEntry::Kind;
using pal::Protection;

// An earlier installation's tree: `bin` with its program (and a library
// someone left there, which is moved aside, not secured), the pipe's token,
// the lock records and their copies for users, the other records of the
// service, a broker-session file and the leftover copy of an unfinished
// rewrite, the rule set's copy, the databases with their companions, a
// folder an administrator made, and one another account may change, which
// is neither secured nor entered. Users keep read of what their programs
// read alone: a file they may open is one they may hold open and so keep
// from being replaced, which the service's records must never be.
TEST(DataTreePlan, SecuresEveryEntryOfAKeptTreeAndGivesUsersOnlyWhatTheyRead) {
    const fs::path data = fs::path("data") / "Velbrook";
    const struct {
        fs::path path;
        Kind kind;
        std::optional<Protection> protection;  // none: left out of the plan
    } rows[] = {
        {data / "bin", Kind::folder, Protection::folder},
        {data / "bin" / "velbrook-daemon.exe", Kind::file, Protection::shared_file},
        {data / "bin" / "helper.dll", Kind::file, std::nullopt},
        {data / "ipc_token", Kind::file, Protection::shared_file},
        {data / "public", Kind::folder, Protection::folder},
        {data / "public" / "state.json", Kind::file, Protection::shared_file},
        {data / "public" / "cooldowns.json", Kind::file, Protection::shared_file},
        {data / "public" / ".clock.json.0123456789abcdef.tmp", Kind::file, Protection::shared_file},
        {data / "state.json", Kind::file, Protection::secret_file},
        {data / "cooldowns.json", Kind::file, Protection::secret_file},
        {data / "clock.json", Kind::file, Protection::secret_file},
        {data / ".state.json.0123456789abcdef.tmp", Kind::file, Protection::secret_file},
        {data / "stateful.json", Kind::file, Protection::secret_file},
        {data / "sync_state.json", Kind::file, Protection::secret_file},
        {data / "account_cache.json", Kind::file, Protection::secret_file},
        {data / "broker_lock_tradovate_1_demo.json", Kind::file, Protection::secret_file},
        {data / "device_id", Kind::file, Protection::secret_file},
        {data / "service.log", Kind::file, Protection::secret_file},
        {data / "session.json", Kind::file, Protection::secret_file},
        {data / ".session.json.0123456789abcdef.tmp", Kind::file, Protection::secret_file},
        {data / "session.json.bak", Kind::file, Protection::secret_file},
        {data / "rules.json", Kind::file, Protection::secret_file},
        {data / "rules.db", Kind::file, Protection::secret_file},
        {data / "rules.db-wal", Kind::file, Protection::secret_file},
        {data / "events.db", Kind::file, Protection::secret_file},
        {data / "events.db-shm", Kind::file, Protection::secret_file},
        {data / "events.db-journal", Kind::file, Protection::secret_file},
        {data / "mine", Kind::folder, Protection::folder},
        {data / "mine" / "ipc_token", Kind::file, Protection::secret_file},
        {data / "mine" / "state.json", Kind::file, Protection::secret_file},
        {data / "theirs", Kind::folder, std::nullopt},
    };
    std::vector<pal::TreeEntry> entries;
    std::vector<ProtectionStep> wanted{{data, Protection::folder}};
    for (const auto& row : rows) {
        entries.push_back({row.path, row.kind, row.path != data / "theirs"});
        if (row.protection) wanted.push_back({row.path, *row.protection});
    }
    const auto plan = data_tree_plan(data, entries);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(*plan, wanted);

    const auto empty = data_tree_plan(data, {});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, (std::vector<ProtectionStep>{{data, Protection::folder}}));
}

// `bin` keeps only the programs the installation writes (the program under
// its own name, or a fresh one while another program held that open):
// whatever else is directly in it goes aside whole, a folder with what it
// holds, and nothing below it is secured; a file of the program's name
// elsewhere stays.
TEST(DataTreePlan, EverythingInBinButTheProgramIsALeftover) {
    const fs::path data = fs::path("data") / "Velbrook";
    const fs::path bin = data / "bin";
    const std::vector<pal::TreeEntry> entries{
        {bin, Kind::folder, true},
        {bin / "velbrook-daemon.exe", Kind::file},
        {bin / "velbrook-daemon-20261225T230000Z.exe", Kind::file},
        {bin / "velbrook-daemon-old.exe", Kind::file},
        {bin / "bcrypt.dll", Kind::file},
        {bin / ".velbrook-daemon.exe.0123456789abcdef.tmp", Kind::file},
        {bin / "old", Kind::folder, true},
        {bin / "old" / "version.dll", Kind::file},
        {bin / "theirs", Kind::folder, false},
        {data / "state.json", Kind::file},
        {data / "mine", Kind::folder, true},
        {data / "mine" / "velbrook-daemon.exe", Kind::file},
    };
    EXPECT_EQ(bin_leftovers(data, entries),
              (std::vector<fs::path>{bin / "velbrook-daemon-old.exe", bin / "bcrypt.dll",
                                     bin / ".velbrook-daemon.exe.0123456789abcdef.tmp", bin / "old", bin / "theirs"}));
    const auto plan = data_tree_plan(data, entries);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(*plan, (std::vector<ProtectionStep>{{data, Protection::folder},
                                                  {bin, Protection::folder},
                                                  {bin / "velbrook-daemon.exe", Protection::shared_file},
                                                  {bin / "velbrook-daemon-20261225T230000Z.exe", Protection::secret_file},
                                                  {data / "state.json", Protection::secret_file},
                                                  {data / "mine", Protection::folder},
                                                  {data / "mine" / "velbrook-daemon.exe", Protection::secret_file}}));

    // A folder of the program's name is no program.
    EXPECT_EQ(bin_leftovers(data, {{bin, Kind::folder, true}, {bin / "velbrook-daemon.exe", Kind::folder, true}}),
              (std::vector<fs::path>{bin / "velbrook-daemon.exe"}));
}

// Securing a link would change the rules of whatever it points to (a system
// folder, say): the installation stops instead, wherever the link is.
TEST(DataTreePlan, ALinkAnywhereInTheTreeStopsThePlan) {
    const fs::path data = fs::path("data") / "Velbrook";
    for (const fs::path& link : {data / "bin", data / "bin" / "velbrook-daemon.exe", data / "bin" / "old" / "a.dll",
                                 data / "session.json"}) {
        std::vector<pal::TreeEntry> entries{{data / "state.json", Kind::file}};
        entries.push_back({link, Kind::link});
        const auto plan = data_tree_plan(data, entries);
        ASSERT_FALSE(plan) << link.string();
        EXPECT_EQ(plan.error(), "the data folder holds a link, which cannot be secured: " + link.string());
    }
}

// The data folder and `bin` are kept only as an earlier installation left
// them; anything else at their place is moved aside whole and made anew, as
// its maker may hold it open: another user's folder, whatever its rules (a
// handle opened before the installation keeps its rights), one users may
// write in, a junction or other link (moved itself, never followed), a file.
TEST(DataTreePlan, KeepsOnlyTheInstallationsOwnFolderAndMovesAnythingElseAside) {
    using Found = pal::FolderFound;
    const struct {
        Found found;
        FolderAction action;
        const char* what;
    } cases[] = {
        {{Found::Kind::absent}, FolderAction::create, "nothing there"},
        {{Found::Kind::folder, true}, FolderAction::keep, "an earlier installation's folder"},
        {{Found::Kind::folder, false}, FolderAction::move_aside_and_create, "a folder another account can change"},
        {{Found::Kind::link}, FolderAction::move_aside_and_create, "a junction or a symbolic link"},
        {{Found::Kind::not_folder}, FolderAction::move_aside_and_create, "a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(folder_action(c.found), c.action);
    }
}

TEST(DataTreePlan, AFolderMovedAsideKeepsItsNameWithAStampAndAnAttemptBeside) {
    const fs::path data = fs::path("ProgramData") / "Velbrook";
    EXPECT_EQ(moved_aside_path(data, "20261224T183000Z", 1),
              fs::path("ProgramData") / "Velbrook.moved-aside-20261224T183000Z");
    EXPECT_EQ(moved_aside_path(data / "bin", "20261224T183000Z", 3), data / "bin.moved-aside-20261224T183000Z-3");
}

}  // namespace
}  // namespace vb
