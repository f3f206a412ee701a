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
        EXPECT_EQ(load_device_identity(), identity) << kept;
    }
}

}  // namespace
}  // namespace vb
