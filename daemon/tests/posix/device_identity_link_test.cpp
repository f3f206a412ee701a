/*
 * Plants a symbolic link where an identity file belongs and checks that reading ignores the link's
 * target and that writing replaces the link itself. The target lies outside the data directory
 * with known content, so a planted value returned, or a changed byte there, shows that the link
 * was followed.
 */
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

TEST(DeviceIdentity, ALinkAtTheAppIdsPathIsNeverTakenAndGivesWay) {
    test::ScratchDataDir dir("device_identity_app_link");
    std::filesystem::create_directories(dir.data_dir());
    const std::filesystem::path outside = dir.data_dir().parent_path() / "outside-app-id";
    test::write_all(outside, "phone-1");
    std::filesystem::create_symlink(outside, app_device_id_path());

    // Loading runs while the link is still in place, so a false named_by_app shows that "phone-1"
    // was not taken. Only the write that follows removes the link.
    EXPECT_FALSE(load_installation_device_id().named_by_app);
    EXPECT_EQ(keep_app_device_id("dev-1"), "dev-1");
    EXPECT_FALSE(std::filesystem::is_symlink(app_device_id_path()));
    EXPECT_EQ(test::read_all(outside), "phone-1");
}

}  // namespace
}  // namespace vb
