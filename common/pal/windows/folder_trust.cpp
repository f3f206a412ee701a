#include "folder_trust.hpp"

#include <sddl.h>

namespace pal::windows {
namespace {

// Any right that changes the folder, what it holds or who may.
constexpr ACCESS_MASK changing_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;
// The rights that let someone take away or swap what a folder holds, or the
// folder itself.
constexpr ACCESS_MASK replacing_rights =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;

// The system's installer service, which owns the system's own folders
// (Program Files among them): NT SERVICE\TrustedInstaller.
constexpr wchar_t installer_service_sid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool is_installer_service(PSID sid) {
    static const struct InstallerService {
        PSID sid = nullptr;
        InstallerService() { ::ConvertStringSidToSidW(installer_service_sid, &sid); }
    } installer;  // kept for the process's life
    return installer.sid != nullptr && ::EqualSid(sid, installer.sid);
}

bool is_trusted_account(PSID sid, PSID account) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           is_installer_service(sid) || (account != nullptr && ::EqualSid(sid, account));
}

// Whether no entry of `rules` gives anyone but the trusted accounts a right
// of `rights`: on the folder itself, or with `handed_down`, on what it will
// hold. What the folder's creator is given goes to whoever makes a folder or
// file inside, the installation there. A kind of entry this does not know
// fails the question.
bool gives_no_one_else(PACL rules, PSID account, ACCESS_MASK rights, bool handed_down) {
    if (rules == nullptr) return false;
    for (DWORD i = 0; i < rules->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(rules, i, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes nothing away from the question
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        const bool inherited_below = (header->AceFlags & (CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE)) != 0;
        const bool on_itself = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
        if (handed_down ? !inherited_below : !on_itself) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID trustee = const_cast<DWORD*>(&allowed->SidStart);
        const bool trusted = is_trusted_account(trustee, account) ||
                             (handed_down && ::IsWellKnownSid(trustee, WinCreatorOwnerSid));
        if ((allowed->Mask & rights) != 0 && !trusted) return false;
    }
    return true;
}

}  // namespace

bool folder_is_trusted(PSID owner, PACL rules, PSID account) {
    return owner != nullptr && is_trusted_account(owner, account) &&
           gives_no_one_else(rules, account, changing_rights, false);
}

bool folder_keeps(FolderRole role, PSID owner, PACL rules, PSID account) {
    switch (role) {
    case FolderRole::program_folder:
        return folder_is_trusted(owner, rules, account) && gives_no_one_else(rules, account, changing_rights, true);
    case FolderRole::above:
        break;
    }
    return owner != nullptr && is_trusted_account(owner, account) &&
           gives_no_one_else(rules, account, replacing_rights, false);
}

}  // namespace pal::windows
