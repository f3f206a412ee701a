#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "data_dir_env.hpp"
#include "ipc/ipc_token.hpp"

namespace vb {
namespace {

TEST(IpcToken, MatchesOnlyTheExactTokenOfThisProcess) {
    EXPECT_FALSE(ipc_token_matches(std::string_view("x")));  // before the token exists
    test::ScratchDataDir dir("ipc_token");
    init_ipc_token();
    std::ifstream in(ipc_token_path());
    std::stringstream content;
    content << in.rdbuf();
    const std::string token = content.str();
    ASSERT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));

    init_ipc_token();  // a second start in the same process keeps the token
    EXPECT_TRUE(ipc_token_matches(token));
    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::optional<std::string_view> refused[] = {std::nullopt, token + "\n", token.substr(1), "",
                                                       std::string_view(upper)};
    for (const auto& candidate : refused) EXPECT_FALSE(ipc_token_matches(candidate));
    EXPECT_NE(generate_ipc_token(), generate_ipc_token());
}

}  // namespace
}  // namespace vb
