/*
 * Exercises the two ids kept as files in the data folder: the identity the service makes for
 * itself and the id the app may name for the installation. The cases that use files point the data
 * folder at a scratch directory and create it first. They then load, or plant a file and load, and
 * compare the returned id with the bytes on disk or with a second load. The last two cases need no
 * file: one checks which texts may be an app id, the other the in-memory holder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "data_dir_env.hpp"
#include "state/device_identity.hpp"

namespace vb {
namespace {

TEST(DeviceIdentity, MadeOnceAndKeptAcrossStarts) {
    test::ScratchDataDir dir("device_identity");
    std::filesystem::create_directories(dir.data_dir());
    const std::string first = load_device_identity();
    EXPECT_TRUE(valid_device_identity(first)) << first;
    // Compared byte for byte: the file holds the bare identity, without a line end.
    EXPECT_EQ(test::read_all(device_identity_path()), first);
    EXPECT_EQ(load_device_identity(), first);
}

TEST(DeviceIdentity, WhatHoldsNoIdentityIsReplacedNeverTaken) {
    // A caller's device name, a stray line end, an empty file, capitals:
    // none is taken for this service's identity.
    for (const std::string_view kept : {"phone-1", "0123456789abcdef0123456789abcdef\n", "",
                                        "0123456789ABCDEF0123456789ABCDEF"}) {
        test::ScratchDataDir dir("device_identity_foreign");
        std::filesystem::create_directories(dir.data_dir());
        test::write_all(device_identity_path(), kept);
        const std::string identity = load_device_identity();
        EXPECT_TRUE(valid_device_identity(identity)) << kept;
        EXPECT_EQ(test::read_all(device_identity_path()), identity) << kept;
        // A second load must find the replacement on disk; an identity made afresh at each call
        // would pass the checks above.
        EXPECT_EQ(load_device_identity(), identity) << kept;
    }
}

TEST(DeviceIdentity, TheAppsFirstIdIsTheInstallationsAndNoLaterOneReplacesIt) {
    test::ScratchDataDir dir("device_identity_app");
    std::filesystem::create_directories(dir.data_dir());
    const InstallationDeviceId made = load_installation_device_id();
    EXPECT_FALSE(made.named_by_app);
    EXPECT_EQ(made.id, load_device_identity()) << "the service's own serves until the app names one";

    EXPECT_EQ(keep_app_device_id("3f1c-phone-free"), "3f1c-phone-free");
    EXPECT_EQ(keep_app_device_id("phone-1"), "3f1c-phone-free") << "the first one kept stays";
    const InstallationDeviceId kept = load_installation_device_id();
    EXPECT_TRUE(kept.named_by_app);
    EXPECT_EQ(kept.id, "3f1c-phone-free");
    EXPECT_EQ(test::read_all(app_device_id_path()), "3f1c-phone-free");
}

// The file's text counts as it stands, untrimmed, so "dev-1\n" is unusable although "dev-1" would
// do. Such a file does not count as the first id kept, so the app's next id still gets in.
TEST(DeviceIdentity, AnUnusableAppIdFileGivesWayToTheAppsNextId) {
    for (const std::string_view kept : {"", "two words", "dev-1\n"}) {
        test::ScratchDataDir dir("device_identity_app_unusable");
        std::filesystem::create_directories(dir.data_dir());
        test::write_all(app_device_id_path(), kept);
        const InstallationDeviceId loaded = load_installation_device_id();
        EXPECT_FALSE(loaded.named_by_app) << kept;
        EXPECT_TRUE(valid_device_identity(loaded.id)) << kept;
        EXPECT_EQ(keep_app_device_id("dev-2"), "dev-2") << kept;
    }
}

// From 1 to 256 characters pass and 257 do not. Spaces, control characters and bytes outside ASCII
// are refused.
TEST(DeviceIdentity, WhatMayBeKeptAsTheAppsId) {
    const std::pair<std::string, bool> cases[] = {
        {"6d0f6b9e-8c1e-4c57-9d3a-2f7f1f0c9a11", true}, {"desktop", true}, {std::string(256, 'a'), true},
        {"", false}, {std::string(257, 'a'), false}, {"a b", false}, {"a\n", false}, {"\xc3\xa9", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(valid_app_device_id(text), valid) << text;
}

TEST(DeviceIdentity, TheInstallationTakesOneAppIdAndTellsOfAnotherOnce) {
    InstallationDevice device(InstallationDeviceId{"made", false});
    device.take_app_id("dev-1");
    device.take_app_id("phone-1");
    EXPECT_EQ(device.id(), "dev-1");
    EXPECT_TRUE(device.named_by_app());
    // Asking uses up the answer: "phone-1" came after "dev-1" was taken, so the first call tells
    // of it and the second stays quiet.
    EXPECT_TRUE(device.first_other_claim());
    EXPECT_FALSE(device.first_other_claim());
}

}  // namespace
}  // namespace vb
