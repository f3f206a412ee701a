#include "session/secure_session.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "environment.hpp"
#include "json/reader.hpp"
#include "pal/credential_store.hpp"
#include "temp_folder.hpp"
#include "test_application.hpp"
#include "text/unicode.hpp"

namespace fs = std::filesystem;
using shell::testing::read_all;
using shell::testing::set_environment;
using shell::testing::unset_environment;

namespace {

class SecureSessionStore : public ::testing::Test {
protected:
    static constexpr std::string_view target = "app-session.Velbrook";

    // Windows keeps the credential in the user's real Credential Manager:
    // each test starts and ends without it.
    void SetUp() override {
        set_environment("VELBROOK_CREDENTIAL_DIR", (root_ / "credentials").string());
        set_environment("LOCALAPPDATA", (root_ / "local").string());
        ASSERT_TRUE(pal::delete_credential(target));
    }
    void TearDown() override { EXPECT_TRUE(pal::delete_credential(target)); }
    // The stored secret's bytes, or none.
    std::optional<std::string> stored() const {
        auto secret = pal::read_credential(target);
        return secret ? *secret : std::nullopt;
    }
    void store_secret(std::string_view bytes) { ASSERT_TRUE(pal::write_credential(target, bytes)); }
    void store_text(std::string_view text) { store_secret(text::utf8_to_utf16le(text)); }

    std::string answer(std::string name, std::string_view arguments = "{}") {
        const auto a = app_.call_json(std::move(name), arguments);
        return a ? "resolved " + json::write(*a, json::Layout::compact, json::KeyOrder::as_held) : "rejected " + a.error();
    }

    shell::testing::TempFolder temp_{"session"};
    const fs::path& root_ = temp_.path();
    shell::testing::TestApplication app_;
};

TEST_F(SecureSessionStore, SaveThenLoadGivesTheTokensUntrimmed) {
    EXPECT_EQ(answer("secure_session_save", R"({"session":{"accessToken":"a.b.c ","refreshToken":" r\u00e9","extra":1}})"),
              "resolved null");
    EXPECT_EQ(answer("secure_session_load"), R"(resolved {"accessToken":"a.b.c ","refreshToken":" ré"})");
    // Stored as the compact record in UTF-16, extra members dropped.
    EXPECT_EQ(text::utf16le_to_utf8(stored().value_or("")), R"({"accessToken":"a.b.c ","refreshToken":" ré"})");
}

TEST_F(SecureSessionStore, ArrayFormStoresTheSameCredential) {
    ASSERT_EQ(answer("secure_session_save", R"({"session":{"accessToken":"a","refreshToken":"r"}})"), "resolved null");
    const auto from_object = stored();
    ASSERT_EQ(answer("secure_session_save", R"({"session":["a","r"]})"), "resolved null");
    EXPECT_EQ(stored(), from_object);
}

TEST_F(SecureSessionStore, BlankTokensAreRefusedAndTheOldCredentialStays) {
    ASSERT_EQ(answer("secure_session_save", R"({"session":{"accessToken":"a","refreshToken":"r"}})"), "resolved null");
    for (const char* session : {R"({"accessToken":" \t","refreshToken":"r2"})", R"({"accessToken":"a2","refreshToken":""})",
                                R"(["a2","\u3000"])"}) {
        EXPECT_EQ(answer("secure_session_save", std::string(R"({"session":)") + session + "}"),
                  "rejected secure session requires access and refresh tokens")
            << session;
    }
    EXPECT_EQ(answer("secure_session_load"), R"(resolved {"accessToken":"a","refreshToken":"r"})");
}

TEST_F(SecureSessionStore, SecretLimitIs1280Utf16Units) {
    // {"accessToken":"","refreshToken":"r"} is 37 units; a non-BMP character takes two.
    const std::string at_limit = std::string(1241, 'a') + "\U0001F600";
    const std::string over = at_limit + "a";
    EXPECT_EQ(answer("secure_session_save", R"({"session":[")" + at_limit + R"(","r"]})"), "resolved null");
    EXPECT_EQ(answer("secure_session_save", R"({"session":[")" + over + R"(","r"]})"),
              "rejected Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(answer("secure_session_load"), R"(resolved {"accessToken":")" + at_limit + R"(","refreshToken":"r"})");
}

TEST_F(SecureSessionStore, UnreadableStoredSessions) {
    struct Case {
        std::string secret;  // raw bytes of the credential
        std::string answer;
    };
    const Case cases[] = {
        {text::utf8_to_utf16le("not json"), "rejected " + json::parse("not json").error().text()},
        {text::utf8_to_utf16le("{\n  \"accessToken\": \"a\"\n}"), "rejected missing field `refreshToken` at line 3 column 1"},
        {text::utf8_to_utf16le(R"({"accessToken":"a","refreshToken":5})"),
         "rejected invalid type: integer `5`, expected a string at line 1 column 35"},
        {text::utf8_to_utf16le(R"(["a"])"), "rejected invalid length 1, expected struct SecureSession with 2 elements at line 1 column 5"},
        {text::utf8_to_utf16le(R"({"accessToken":"a","refreshToken":""})"), "rejected stored secure session is incomplete"},
        {text::utf8_to_utf16le(R"([" ","r"])"), "rejected stored secure session is incomplete"},
        {std::string("{\0x", 3), "rejected Data is not UTF-8 encoded"},
        {std::string("\x00\xDC", 2), "rejected Data is not UTF-8 encoded"},
    };
    for (const auto& c : cases) {
        store_secret(c.secret);
        EXPECT_EQ(answer("secure_session_load"), c.answer);
        EXPECT_EQ(stored(), c.secret) << "the credential stays in place";
    }
}

TEST_F(SecureSessionStore, LoadAndClearWithoutCredential) {
    EXPECT_EQ(answer("secure_session_load"), "resolved null");
    EXPECT_EQ(answer("secure_session_clear"), "resolved null");
    store_text(R"({"accessToken":"a","refreshToken":"r"})");
    EXPECT_EQ(answer("secure_session_clear"), "resolved null");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(answer("secure_session_load"), "resolved null");
}

#ifndef _WIN32
TEST_F(SecureSessionStore, CredentialFileIsPrivate) {
    const fs::path credential = root_ / "credentials" / "app-session.Velbrook";
    ASSERT_EQ(answer("secure_session_save", R"({"session":["a","r"]})"), "resolved null");
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(credential.c_str(), &file), 0);
    ASSERT_EQ(::stat(credential.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}
#endif

TEST(CredentialStoreErrors, Texts) {
    struct Case {
        std::error_code error;
        std::string text;
    };
    const auto& windows = pal::credential_store_category();
    const Case cases[] = {
        {{1312, windows}, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {{2202, windows}, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
        {{1004, windows}, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
        {{87, windows}, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
        {{5, windows}, "Platform secure storage failure: Windows error code 5"},
        {std::make_error_code(std::errc::permission_denied), "Platform secure storage failure: Permission denied"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::credential_store_error_text(c.error), c.text);
}

TEST_F(SecureSessionStore, CleanupMarker) {
    const fs::path folder = root_ / "local" / "com.velbrook.app";
    EXPECT_EQ(answer("secure_session_cleanup_legacy"), "resolved null");
    EXPECT_EQ(read_all(folder / "secure-session-cleanup-pending"), "pending");
    EXPECT_EQ(answer("secure_session_cleanup_legacy"), "resolved null");
    EXPECT_EQ(read_all(folder / "secure-session-cleanup-pending"), "pending");

    fs::remove(folder / "secure-session-cleanup-pending");
    fs::create_directory(folder / "secure-session-cleanup-done");  // any kind of entry counts
    EXPECT_EQ(answer("secure_session_cleanup_legacy"), "resolved null");
    EXPECT_FALSE(fs::exists(folder / "secure-session-cleanup-pending"));

#ifndef _WIN32
    // Windows keeps its environment in UTF-16, where this cannot arise.
    set_environment("LOCALAPPDATA", "/tmp/\xFF\"x");
    EXPECT_EQ(answer("secure_session_cleanup_legacy"),
              R"(rejected environment variable was not valid unicode: "/tmp/\xff\"x")");
#endif
    unset_environment("LOCALAPPDATA");
    EXPECT_EQ(answer("secure_session_cleanup_legacy"), "rejected environment variable not found");
}

TEST_F(SecureSessionStore, CleanupMarkerFolderThatCannotBeMade) {
    fs::create_directories(root_);
    std::ofstream(root_ / "local") << "a file where the folder should be";
    const std::string result = answer("secure_session_cleanup_legacy");
    EXPECT_EQ(result, "rejected " + std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
