#include "pal/credential_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// What the store holds for `target`: "(none)" or the secret.
std::string held(std::string_view target) {
    auto secret = pal::read_credential(target);
    if (!secret) return "error: " + secret.error().message();
    return *secret ? **secret : "(none)";
}

class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vb-credentials-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        ::setenv("VELBROOK_CREDENTIAL_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CredentialStore, WriteReplacesAndDeleteForgets) {
    EXPECT_EQ(held("t.Velbrook"), "(none)");
    ASSERT_TRUE(pal::write_credential("t.Velbrook", std::string("one\0two", 7)));
    ASSERT_TRUE(pal::write_credential("t.Velbrook", "second"));
    EXPECT_EQ(held("t.Velbrook"), "second");
    EXPECT_TRUE(pal::delete_credential("t.Velbrook"));
    EXPECT_TRUE(pal::delete_credential("t.Velbrook"));
    EXPECT_EQ(held("t.Velbrook"), "(none)");
}

TEST_F(CredentialStore, TargetsCannotLeaveTheFolder) {
    for (const char* target : {"", ".", "..", "../x", "a/b"}) {
        auto written = pal::write_credential(target, "s");
        ASSERT_FALSE(written) << target;
        EXPECT_EQ(written.error(), std::errc::invalid_argument);
    }
}

}  // namespace
