#include "pal/windows/folder_trust.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <fstream>
#include <string>

#include "pal/windows/program_folder.hpp"
#include "pal/windows/win_error.hpp"
#include "scratch_dir.hpp"

namespace {

using pal::windows::FolderRole;

// The folder's owner and rules as written, judged for an account that is
// not in them unless named: trusted, or with a role, kept for it.
bool judged(const wchar_t* descriptor_text, const wchar_t* account_text, const FolderRole* role) {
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
    PACL given = present ? rules : nullptr;
    const bool answer = role != nullptr ? pal::windows::folder_keeps(*role, owner, given, account)
                                        : pal::windows::folder_is_trusted(owner, given, account);
    ::LocalFree(account);
    ::LocalFree(descriptor);
    return answer;
}

bool trusted(const wchar_t* descriptor_text, const wchar_t* account_text) {
    return judged(descriptor_text, account_text, nullptr);
}

bool kept(FolderRole role, const wchar_t* descriptor_text) {
    return judged(descriptor_text, L"S-1-5-21-1-2-3-500", &role);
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
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FRFX;;;BU)", true, "the installation's folder"},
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

// The folder the programs go into, or the nearest one above it while it is
// yet to be made, must be trusted and hand down no right for others to change
// what the installer writes there; a folder further up must only keep
// others from deleting, renaming or replacing what it holds. The rules are
// those Windows gives its own folders, and what users make of them.
TEST(FolderTrust, AProgramFolderAndTheFoldersAboveIt) {
#define TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    constexpr wchar_t program_files[] =
        L"O:" TI L"D:P(A;;FA;;;" TI L")(A;CIIO;GA;;;" TI L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)"
        L"(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)";
    constexpr wchar_t drive_root[] =
        L"O:" TI L"D:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
#undef TI
    const struct {
        FolderRole role;
        const wchar_t* descriptor;
        bool kept;
        const char* why;
    } cases[] = {
        {FolderRole::program_folder, program_files, true, "Program Files, before the folder is made in it"},
        {FolderRole::program_folder, L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)", true,
         "the folder made in Program Files"},
        {FolderRole::program_folder, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", false,
         "users would get what the installer writes there"},
        {FolderRole::program_folder, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CG)", false,
         "the creator's group would"},
        {FolderRole::program_folder,
         L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)(A;OICIIO;GA;;;CO)", false,
         "the program-data folder: users add files and folders"},
        {FolderRole::program_folder, drive_root, false, "a drive's root: users add folders, theirs to change"},
        {FolderRole::above, drive_root, true, "a drive's root above Program Files"},
        {FolderRole::above, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x2;;;BU)", true,
         "users may add files beside the folder"},
        {FolderRole::above, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x40;;;BU)", false,
         "users may delete what it holds"},
        {FolderRole::above, L"O:BAD:P(A;OICI;FA;;;SY)(A;;WD;;;BU)", false, "users may change its rules"},
        {FolderRole::above, L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, "another user's"},
        {FolderRole::above, L"O:BA", false, "no rules: open to everyone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(kept(c.role, c.descriptor), c.kept);
    }
}

using ProgramFolder = test::ScratchDirTest;

// A folder written in a form Windows reads as another folder (forward
// slashes, a name ending in a blank or a dot), that is none of this
// computer's folders (a file, a share, a relative path), or whose path is too
// long for the files kept in it, is refused with its
// own text, never taken for the folder Windows would make of it; the same
// folder written plainly is judged on its rules (its refusal, if any, is
// another).
TEST_F(ProgramFolder, EachFormItCannotTakeHasItsOwnText) {
    const std::wstring scratch = dir_.native();
    std::ofstream(dir_ / "a-file") << "x";
    // 230 characters are the most the installer and the service can take.
    const std::wstring longest = L"C:\\" + std::wstring(227, L'v');
    const struct {
        std::wstring written;
        std::wstring plain;
        std::string refusal;
    } cases[] = {
        {scratch + L"\\a-file", scratch, pal::windows::narrow(scratch) + "\\a-file is not a folder"},
        {L"\\\\server\\share\\Velbrook", scratch,
         "\\\\server\\share\\Velbrook is not on a fixed drive of this computer"},
        {L"C:/Program Files/Velbrook", L"C:\\Program Files\\Velbrook",
         "C:/Program Files/Velbrook is written with forward slashes; Windows separates folders with backslashes"},
        {L"C:\\Program Files\\Velbrook ", L"C:\\Program Files\\Velbrook",
         "C:\\Program Files\\Velbrook  has a folder name ending in a blank or a dot, which Windows leaves off"},
        {L"C:\\Program Files \\Velbrook", L"C:\\Program Files\\Velbrook",
         "C:\\Program Files \\Velbrook has a folder name ending in a blank or a dot, which Windows leaves off"},
        {L"C:\\Program Files\\Velbrook.", L"C:\\Program Files\\Velbrook",
         "C:\\Program Files\\Velbrook. has a folder name ending in a blank or a dot, which Windows leaves off"},
        {L"\"C:\\Program Files\\Velbrook\"", L"C:\\Program Files\\Velbrook",
         "\"C:\\Program Files\\Velbrook\" holds a quotation mark"},
        {L"Velbrook", L"C:\\Program Files\\Velbrook", "Velbrook is not a full path"},
        {L"C:Velbrook", L"C:\\Velbrook", "C:Velbrook is not a full path"},
        {L"", L"C:\\Program Files\\Velbrook", "no folder was given"},
        {longest + L"v", longest,
         pal::windows::narrow(longest) + "v is 231 characters long; a program folder's path may have 230 at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        EXPECT_EQ(pal::windows::program_folder_refusal(c.written), c.refusal);
        EXPECT_NE(pal::windows::program_folder_refusal(c.plain), c.refusal);
    }
}

}  // namespace

