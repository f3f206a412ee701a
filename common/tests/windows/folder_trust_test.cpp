#include "pal/windows/folder_trust.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <string>

namespace {

// The folder's owner and rules as written, judged for an account that is
// not in them unless named.
bool trusted(const wchar_t* descriptor_text, const wchar_t* account_text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_text, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        ADD_FAILURE() << "unreadable descriptor";
        return false;
    }
    PSID account = nullptr;
    EXPECT_TRUE(::ConvertStringSidToSidW(account_text, &account));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    BOOL present = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &rules, &defaulted);
    const bool answer = pal::windows::folder_is_trusted(owner, present ? rules : nullptr, account);
    ::LocalFree(account);
    ::LocalFree(descriptor);
    return answer;
}

constexpr wchar_t installer[] = L"S-1-5-21-1-2-3-500";
constexpr wchar_t other_user[] = L"S-1-5-21-1-2-3-1001";

// Only a folder whose owner may not be another user, and that no one else
// may change, is kept: another user who owns a folder, or may write in it,
// can hold it open and change it after the installation, which Wine (one
// user for every program) cannot show.
TEST(FolderTrust, KeepsOnlyFoldersNoOtherAccountCanChangeOrHoldForChanging) {
    const struct {
        const wchar_t* descriptor;
        bool trusted;
        const char* why;
    } cases[] = {
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", true, "an earlier installation's folder"},
        {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", true, "owned by the system"},
        {L"O:S-1-5-21-1-2-3-500D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-500)", true,
         "the installing account's own"},
        {L"O:BAD:P(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", true,
         "a right only handed down to what it will hold"},
        {L"O:BAD:P(D;;FA;;;WD)(A;OICI;FA;;;BA)", true, "a denial"},
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", false,
         "the installation's rules on another user's folder: its owner may hold it open to change them"},
        {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x116;;;BU)", false,
         "users may add files and folders, as in the program-data folder"},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", false, "another user may write"},
        {L"O:BAD:P(A;OICI;FRFX;;;BU)(A;;WD;;;AU)", false, "authenticated users may change the rules"},
        {L"O:BAD:P(A;;SD;;;BU)", false, "users may delete it"},
        {L"O:BAD:P(A;;GA;;;WD)", false, "everyone may do anything"},
        {L"O:BA", false, "no rules: open to everyone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(trusted(c.descriptor, installer), c.trusted);
    }
    // The installing account's own folder is another user's to everyone else.
    EXPECT_FALSE(trusted(L"O:S-1-5-21-1-2-3-500D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-500)", other_user));
}

}  // namespace
