#include "folder_trust.hpp"

namespace pal::windows {
namespace {

// Any right that changes the folder, what it holds or who may.
constexpr ACCESS_MASK changing_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

bool is_trusted_account(PSID sid, PSID account) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           (account != nullptr && ::EqualSid(sid, account));
}

}  // namespace

bool folder_is_trusted(PSID owner, PACL rules, PSID account) {
    if (owner == nullptr || rules == nullptr || !is_trusted_account(owner, account)) return false;
    for (DWORD i = 0; i < rules->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(rules, i, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Entries only handed down to what the folder will hold do not apply
        // to it; denials take nothing away from the question.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID trustee = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & changing_rights) != 0 && !is_trusted_account(trustee, account)) return false;
    }
    return true;
}

}  // namespace pal::windows
