#include <gtest/gtest.h>

#include <filesystem>

#include "data_dir_env.hpp"
#include "state/device_identity.hpp"

namespace vb {
namespace {

TEST(DeviceIdentity, ALinkAtThePathIsNeitherFollowedNorWrittenThrough) {
    test::ScratchDataDir dir("device_identity_link");
    std::filesystem::create_directories(dir.data_dir());
    const std::filesystem::path outside = dir.data_dir().parent_path() / "outside";
    const std::string planted = "0123456789abcdef0123456789abcdef";
    test::write_all(outside, planted);
    std::filesystem::create_symlink(outside, device_identity_path());

    const std::string identity = load_device_identity();
    EXPECT_NE(identity, planted);
    EXPECT_FALSE(std::filesystem::is_symlink(device_identity_path()));
    EXPECT_EQ(test::read_all(device_identity_path()), identity);
    EXPECT_EQ(test::read_all(outside), planted);
}

}  // namespace
}  // namespace vb
