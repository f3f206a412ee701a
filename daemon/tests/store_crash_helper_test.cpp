// Helpers of testing/system/test_store_crash.py, which kills a process while
// it saves and then checks that the files still load. Disabled in ordinary
// runs; the system test runs them by name with --gtest_also_run_disabled_tests.

#include <gtest/gtest.h>

#include <cstdio>

#include "state/session_store.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

TEST(StoreCrashHelper, DISABLED_SaveLoop) {
    EnforcementState state;
    for (int g = 0; g < 200; ++g) state.groups["group-" + std::to_string(g)].breach_key = std::string(64, 'k');
    std::puts("saving");
    std::fflush(stdout);
    for (int i = 1; i <= 100'000; ++i) {
        state.cloud_version = i;
        ASSERT_TRUE(save_state(state));
        store_session("tradovate/trader1",
                      PasswordAuth{TradovateCreds{"trader1", "pw-" + std::to_string(i), "app", "1", i, "sec", "dev", false},
                                   "tradovate"},
                      SessionOrigin::confirmed, "u1");
    }
}

TEST(StoreCrashHelper, DISABLED_FilesLoad) {
    const StateFileRead read = read_state_file(state_file_path(), clock_now());
    EXPECT_TRUE(read.status == StateFileStatus::loaded || read.status == StateFileStatus::missing)
        << static_cast<int>(read.status) << " " << read.parse_error;
    ::testing::internal::CaptureStderr();
    const SessionMap sessions = load_sessions();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (std::filesystem::exists(session_file_path())) {
        EXPECT_EQ(sessions.size(), 1u);
    }
}

}  // namespace
}  // namespace vb
