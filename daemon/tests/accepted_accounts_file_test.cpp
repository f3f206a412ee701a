#include "cloud_auth/accepted_accounts_file.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "data_dir_env.hpp"
#include "pal/atomic_file.hpp"

namespace vb {
namespace {

const CloudAuth account_a{"http://127.0.0.1:9001", "token-of-a", "user-a", "http://127.0.0.1:9002/", "dev-1"};
const CloudAuth account_b{"http://127.0.0.1:9003", "token-of-b", "user-b", std::nullopt, ""};

class AcceptedAccountsFile : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(data_.data_dir()); }

    std::string file_text() const {
        std::ifstream in(accepted_accounts_path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void write_file(const std::string& text) const {
        std::ofstream(accepted_accounts_path(), std::ios::binary | std::ios::trunc) << text;
    }

    test::ScratchDataDir data_{"accepted-accounts"};
};

TEST_F(AcceptedAccountsFile, AccountsComeBackInTheirOrderWithTheirTokensSealedAtRest) {
    EXPECT_TRUE(load_accepted_accounts().empty()) << "no file yet";
    ASSERT_TRUE(store_accepted_accounts({account_a, account_b}));
    const std::string stored = file_text();
    EXPECT_EQ(stored.find("token-of-"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"user_id\": \"user-a\""), std::string::npos) << stored;
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(accepted_accounts_path()).permissions(), pal::owner_only_mode);
#endif
    EXPECT_EQ(load_accepted_accounts(), (std::vector<CloudAuth>{account_a, account_b}));
}

TEST_F(AcceptedAccountsFile, WhatCannotBeReadIsLeftOutAndSaidSo) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> users;
        std::string said;
    };
    const std::vector<Case> cases{
        {"members of a later build are skipped",
         R"({"accounts": [{"user_id": "u", "api_base_url": "http://127.0.0.1:1", "access_token": "plain",)"
         R"( "kept_since": 5}], "more": true})",
         {"u"}, ""},
        {"a token sealed on another machine leaves its account out",
         R"({"accounts": [{"user_id": "u", "api_base_url": "http://127.0.0.1:1", "access_token": "vbprotected:v1:AAAA"},)"
         R"( {"user_id": "v", "api_base_url": "http://127.0.0.1:1", "access_token": "plain"}]})",
         {"v"}, "[cloud_lock] cloud_accounts.json not read: the token of u cannot be opened: "},
        {"a base the service may not send tokens to leaves its account out",
         R"({"accounts": [{"user_id": "u", "api_base_url": "https://elsewhere.example", "access_token": "plain"}]})",
         {}, ""},
        {"a file that does not parse gives none",
         R"({"accounts": [)", {}, "[cloud_lock] cloud_accounts.json not read: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.text);
        ::testing::internal::CaptureStderr();
        std::vector<std::string> users;
        for (const CloudAuth& auth : load_accepted_accounts()) users.push_back(auth.user_id);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(users, c.users);
        if (c.said.empty()) EXPECT_EQ(said, "");
        else EXPECT_TRUE(said.starts_with(c.said)) << said;
    }
}

}  // namespace
}  // namespace vb
