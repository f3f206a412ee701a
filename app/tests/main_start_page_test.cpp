#include "pages/main_start_page.hpp"

#include <gtest/gtest.h>

#include "app_config.hpp"
#include "environment.hpp"
#include "pal/credential_store.hpp"
#include "temp_folder.hpp"
#include "text/unicode.hpp"

namespace {

constexpr std::string_view target = "app-session.Velbrook";

// Windows keeps the credential in the user's real Credential Manager: each
// test starts and ends without it.
class MainStartPage : public ::testing::Test {
protected:
    void SetUp() override {
        shell::testing::set_environment("VELBROOK_CREDENTIAL_DIR", (temp_.path() / "credentials").string());
        ASSERT_TRUE(pal::delete_credential(target));
    }
    void TearDown() override { EXPECT_TRUE(pal::delete_credential(target)); }
    void store(std::string_view text) { ASSERT_TRUE(pal::write_credential(target, text::utf8_to_utf16le(text))); }

    shell::testing::TempFolder temp_{"start-page"};
};

TEST_F(MainStartPage, NoStoredSessionOpensTheSignInScreensOwnPage) {
    EXPECT_EQ(shell::main_start_page(), shell::sign_in_page);
}

TEST_F(MainStartPage, AStoredSessionOpensTheAppsPage) {
    store(R"({"accessToken":"a","refreshToken":"r"})");
    EXPECT_EQ(shell::main_start_page(), shell::app_page);
}

TEST_F(MainStartPage, AnUnreadableStoredSessionOpensTheAppsPageWhichSaysWhy) {
    store("not json");
    EXPECT_EQ(shell::main_start_page(), shell::app_page);
}

}  // namespace
