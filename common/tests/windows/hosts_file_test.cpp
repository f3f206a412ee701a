/*
 * Checks that the hosts file path lies under the folder named by SystemRoot, lowering both sides
 * first because Windows paths do not differ by case.
 */
#include "pal/hosts_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

TEST(HostsFile, IsUnderTheSystemFolder) {
    const wchar_t* system_root = ::_wgetenv(L"SystemRoot");
    ASSERT_NE(system_root, nullptr);
    EXPECT_EQ(lower(pal::hosts_file_path().wstring()), lower(std::wstring(system_root) + LR"(\System32\drivers\etc\hosts)"));
}

}  // namespace
