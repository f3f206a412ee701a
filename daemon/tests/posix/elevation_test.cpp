/*
 * Checks when an elevation answer is remembered. ElevationTest runs `net` from PATH: the first run
 * that starts settles the answer for that object, while a failed start settles nothing and is
 * tried again. NetStandIn takes over PATH for its lifetime and logs each run, so the tests can
 * change the exit code and count how often `net` was asked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "elevation/elevation.hpp"
#include "layer_env.hpp"

namespace vb {
namespace {

// A `net` of the test's own, alone on PATH, that counts its runs.
class NetStandIn {
public:
    explicit NetStandIn(const test::LayerEnv& env) : bin_(env.path("bin")), runs_(env.path("net-runs")) {
        std::filesystem::create_directories(bin_);
        saved_path_ = std::getenv("PATH");
        ::setenv("PATH", bin_.c_str(), 1);
    }
    ~NetStandIn() { ::setenv("PATH", saved_path_.c_str(), 1); }

    // The log is a separate file that is only appended to, so rewriting the script with another
    // exit code keeps the count of earlier runs.
    void exit_with(int code) const {
        const auto script = bin_ / "net";
        test::write_all(script, "#!/bin/sh\necho \"$*\" >> '" + runs_.string() + "'\nexit " + std::to_string(code) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::size_t runs() const {
        const std::string lines = test::read_all(runs_);
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    }

private:
    std::filesystem::path bin_;
    std::filesystem::path runs_;
    std::string saved_path_;
};

TEST(Elevation, TheFirstAnswerIsKept) {
    struct Case {
        int first_exit;
        bool elevated;
    };
    for (const Case c : {Case{0, true}, Case{2, false}}) {
        test::LayerEnv env("elevation_kept");
        const NetStandIn net(env);
        net.exit_with(c.first_exit);
        ElevationTest test;
        EXPECT_EQ(test.elevated(), c.elevated) << c.first_exit;
        // The exit code is turned round, so a second run would give the opposite answer as well as
        // a count of 2.
        net.exit_with(c.first_exit == 0 ? 2 : 0);
        EXPECT_EQ(test.elevated(), c.elevated) << c.first_exit;
        EXPECT_EQ(test.elevated(), c.elevated) << c.first_exit;
        EXPECT_EQ(net.runs(), 1u) << "one `net session` for " << c.first_exit;
    }
}

TEST(Elevation, RunsAgainWhileNetCannotStart) {
    test::LayerEnv env("elevation_missing");
    const NetStandIn net(env);
    ElevationTest test;
    // The bin directory is still empty here, so neither call leaves a line in the log.
    EXPECT_FALSE(test.elevated());
    EXPECT_FALSE(test.elevated());
    net.exit_with(0);
    EXPECT_TRUE(test.elevated()) << "the test ran once `net` could start";
    net.exit_with(2);
    EXPECT_TRUE(test.elevated());
    EXPECT_EQ(net.runs(), 1u);
}

TEST(Elevation, TheStandInGrantsRootOnly) {
    test::LayerEnv env("elevation_stand_in");
    ElevationTest test;
    EXPECT_EQ(test.elevated(), ::geteuid() == 0);
}

}  // namespace
}  // namespace vb
