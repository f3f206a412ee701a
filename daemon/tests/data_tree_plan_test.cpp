#include "service/data_tree_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vb {
namespace {

namespace fs = std::filesystem;
using Kind = pal::TreeEntry::Kind;
using pal::Protection;

// An earlier installation's tree: `bin` with its program (and a library
// someone left there, which is moved aside, not secured), the service's
// files, a broker-session file and the leftover copy of an unfinished rewrite
// of it, the rule set's copy, the databases with their companions, a folder an administrator made, and one another account may change,
// which is neither secured nor entered.
TEST(DataTreePlan, SecuresEveryEntryOfAKeptTreeAndKeepsSecretsFromUsers) {
    const fs::path data = fs::path("data") / "Velbrook";
    const std::vector<pal::TreeEntry> entries{
        {data / "bin", Kind::folder, true},
        {data / "bin" / "velbrook-daemon.exe", Kind::file},
        {data / "bin" / "helper.dll", Kind::file},
        {data / "ipc_token", Kind::file},
        {data / "state.json", Kind::file},
        {data / "session.json", Kind::file},
        {data / ".session.json.0123456789abcdef.tmp", Kind::file},
        {data / ".state.json.0123456789abcdef.tmp", Kind::file},
        {data / "session.json.bak", Kind::file},
        {data / "rules.json", Kind::file},
        {data / ".rules.json.0123456789abcdef.tmp", Kind::file},
        {data / "rules.db", Kind::file},
        {data / "rules.db-wal", Kind::file},
        {data / "events.db", Kind::file},
        {data / "events.db-shm", Kind::file},
        {data / "events.db-journal", Kind::file},
        {data / "events.db.bak", Kind::file},
        {data / "mine", Kind::folder, true},
        {data / "mine" / "session.json", Kind::file},
        {data / "theirs", Kind::folder, false},
    };
    const std::vector<ProtectionStep> wanted{
        {data, Protection::folder},
        {data / "bin", Protection::folder},
        {data / "bin" / "velbrook-daemon.exe", Protection::shared_file},
        {data / "ipc_token", Protection::shared_file},
        {data / "state.json", Protection::shared_file},
        {data / "session.json", Protection::secret_file},
        {data / ".session.json.0123456789abcdef.tmp", Protection::secret_file},
        {data / ".state.json.0123456789abcdef.tmp", Protection::shared_file},
        {data / "session.json.bak", Protection::shared_file},
        {data / "rules.json", Protection::secret_file},
        {data / ".rules.json.0123456789abcdef.tmp", Protection::secret_file},
        {data / "rules.db", Protection::secret_file},
        {data / "rules.db-wal", Protection::secret_file},
        {data / "events.db", Protection::secret_file},
        {data / "events.db-shm", Protection::secret_file},
        {data / "events.db-journal", Protection::secret_file},
        {data / "events.db.bak", Protection::shared_file},
        {data / "mine", Protection::folder},
        {data / "mine" / "session.json", Protection::secret_file},
    };
    const auto plan = data_tree_plan(data, entries);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(*plan, wanted);

    const auto empty = data_tree_plan(data, {});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, (std::vector<ProtectionStep>{{data, Protection::folder}}));
}

// `bin` keeps only the program the installation writes: whatever else is
// directly in it goes aside whole, a folder with what it holds, and nothing
// below it is secured; a file of the program's name elsewhere stays.
TEST(DataTreePlan, EverythingInBinButTheProgramIsALeftover) {
    const fs::path data = fs::path("data") / "Velbrook";
    const fs::path bin = data / "bin";
    const std::vector<pal::TreeEntry> entries{
        {bin, Kind::folder, true},
        {bin / "velbrook-daemon.exe", Kind::file},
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
              (std::vector<fs::path>{bin / "bcrypt.dll", bin / ".velbrook-daemon.exe.0123456789abcdef.tmp", bin / "old",
                                     bin / "theirs"}));
    const auto plan = data_tree_plan(data, entries);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(*plan, (std::vector<ProtectionStep>{{data, Protection::folder},
                                                  {bin, Protection::folder},
                                                  {bin / "velbrook-daemon.exe", Protection::shared_file},
                                                  {data / "state.json", Protection::shared_file},
                                                  {data / "mine", Protection::folder},
                                                  {data / "mine" / "velbrook-daemon.exe", Protection::shared_file}}));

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
