#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "pal/data_protection.hpp"

namespace fs = std::filesystem;

namespace {

class DataProtection : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vb-protect-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        ::setenv("VELBROOK_MACHINE_KEY_FILE", (dir_ / "keys" / "machine.key").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELBROOK_MACHINE_KEY_FILE");
        fs::remove_all(dir_);
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat info {};
        return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }
    fs::path dir_;
};

TEST_F(DataProtection, KeyIsCreatedOnFirstUseOwnerOnlyAndReused) {
    EXPECT_FALSE(fs::exists(dir_ / "keys" / "machine.key"));
    auto sealed = pal::protect_data("hunter2");
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(mode_of(dir_ / "keys" / "machine.key"), 0600u);
    EXPECT_EQ(fs::file_size(dir_ / "keys" / "machine.key"), 32u);
    EXPECT_EQ(sealed->find("hunter2"), std::string::npos);
    EXPECT_NE(*pal::protect_data("hunter2"), *sealed) << "a fresh nonce each time";
    EXPECT_EQ(pal::unprotect_data(*sealed), "hunter2");
    EXPECT_EQ(pal::unprotect_data(*pal::protect_data("")), "");
}

TEST_F(DataProtection, WhatDoesNotOpenFails) {
    auto sealed = *pal::protect_data("secret");
    std::string tampered = sealed;
    tampered.back() ^= 1;
    for (const std::string& bad : {tampered, std::string("short"), std::string()}) {
        EXPECT_FALSE(pal::unprotect_data(bad));
    }
    fs::remove(dir_ / "keys" / "machine.key");  // another machine
    EXPECT_FALSE(pal::unprotect_data(sealed));
}

}  // namespace
