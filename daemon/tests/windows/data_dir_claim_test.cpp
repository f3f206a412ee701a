#include "service/data_dir_claim.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <string>

#include "data_dir_env.hpp"
#include "windows/file_rules.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;
using test::rules_of;

void open_to_everyone(const fs::path& dir) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &rules, &defaulted);
    EXPECT_EQ(::SetNamedSecurityInfoW(const_cast<LPWSTR>(dir.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      rules, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(descriptor);
}

std::string refusal(const fs::path& dir) {
    return "[daemon] data folder " + dir.string() +
           " was not made by the installation and may be changed by other accounts; it is not used. Install "
           "Velbrook again as an administrator: the installation moves it aside.";
}

TEST(DataDirClaim, MakesAMissingFolderAndKeepsItsOwn) {
    const test::ScratchDataDir scratch("vb-claim-made");
    const fs::path dir = scratch.data_dir();
    ASSERT_TRUE(claim_data_dir(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(claim_data_dir(dir));
}

// A run never secures what it finds in place: whoever made it may hold it
// open with the rights it had. It refuses, and leaves it as it was.
TEST(DataDirClaim, RefusesAFileOrAFolderOthersMayChangeAndLeavesItAsItWas) {
    const test::ScratchDataDir scratch("vb-claim-refused");
    const fs::path dir = scratch.data_dir();
    fs::create_directories(dir.parent_path());
    std::ofstream(dir) << "a file where the folder goes";
    auto refused = claim_data_dir(dir);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refusal(dir));
    EXPECT_TRUE(fs::is_regular_file(dir));

    fs::remove(dir);
    fs::create_directory(dir);
    open_to_everyone(dir);
    const std::wstring opened = rules_of(dir);
    if (opened.find(L"WD)") == std::wstring::npos) GTEST_SKIP() << "this system keeps no folder access rules";
    refused = claim_data_dir(dir);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refusal(dir));
    EXPECT_EQ(rules_of(dir), opened);
}

}  // namespace
}  // namespace vb
