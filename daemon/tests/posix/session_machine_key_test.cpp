#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "data_dir_env.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

// The Linux stand-in for machine-scope protection: a key file of the
// service's own.
class SessionMachineKey : public ::testing::Test {
protected:
    void SetUp() override {
        store_session("tradovate/trader1", OAuthAuth{"secret", true, "tradovate"}, SessionOrigin::confirmed, "u1");
    }

    test::ScratchDataDir data_{"session-machine-key"};
};

TEST_F(SessionMachineKey, SessionsAndMachineKeyAreOwnerOnly) {
    for (const auto& file : {session_file_path(), data_.machine_key()}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(SessionMachineKey, ValueThatDoesNotOpenFailsTheFile) {
    std::filesystem::remove(data_.machine_key());  // another machine's file
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_sessions().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[session] parse failed (ignoring stale session): protected data does not open with this machine's key\n");
}

}  // namespace
}  // namespace vb
