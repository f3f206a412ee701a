#include "service/data_tree_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vb {
namespace {

namespace fs = std::filesystem;
using Kind = pal::TreeEntry::Kind;
using pal::Protection;

// A tree as a user may have left it before the installation: `bin` with a
// program of its own, the service's files, a broker-session file and the
// leftover copy of an unfinished rewrite of it, a folder of the user's.
TEST(DataTreePlan, SecuresEveryEntryOfAnExistingTreeAndKeepsSecretsFromUsers) {
    const fs::path data = fs::path("data") / "Velbrook";
    const std::vector<pal::TreeEntry> entries{
        {data / "bin", Kind::folder},
        {data / "bin" / "velbrook-daemon.exe", Kind::file},
        {data / "bin" / "helper.dll", Kind::file},
        {data / "ipc_token", Kind::file},
        {data / "state.json", Kind::file},
        {data / "session.json", Kind::file},
        {data / ".session.json.0123456789abcdef.tmp", Kind::file},
        {data / ".state.json.0123456789abcdef.tmp", Kind::file},
        {data / "session.json.bak", Kind::file},
        {data / "mine", Kind::folder},
        {data / "mine" / "session.json", Kind::file},
    };
    const std::vector<ProtectionStep> wanted{
        {data, Protection::folder},
        {data / "bin", Protection::folder},
        {data / "bin" / "velbrook-daemon.exe", Protection::shared_file},
        {data / "bin" / "helper.dll", Protection::shared_file},
        {data / "ipc_token", Protection::shared_file},
        {data / "state.json", Protection::shared_file},
        {data / "session.json", Protection::secret_file},
        {data / ".session.json.0123456789abcdef.tmp", Protection::secret_file},
        {data / ".state.json.0123456789abcdef.tmp", Protection::shared_file},
        {data / "session.json.bak", Protection::shared_file},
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

// Securing a link would change the rules of whatever it points to (a system
// folder, say): the installation stops instead, wherever the link is.
TEST(DataTreePlan, ALinkAnywhereInTheTreeStopsThePlan) {
    const fs::path data = fs::path("data") / "Velbrook";
    for (const fs::path& link : {data / "bin", data / "bin" / "velbrook-daemon.exe", data / "session.json"}) {
        std::vector<pal::TreeEntry> entries{{data / "state.json", Kind::file}};
        entries.push_back({link, Kind::link});
        const auto plan = data_tree_plan(data, entries);
        ASSERT_FALSE(plan) << link.string();
        EXPECT_EQ(plan.error(), "the data folder holds a link, which cannot be secured: " + link.string());
    }
}

}  // namespace
}  // namespace vb
