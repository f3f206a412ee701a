#include "entry_itself.hpp"

namespace pal::windows {
namespace {

struct RunningAccount {
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]{};
    PSID sid = nullptr;
    RunningAccount() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
            sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        }
        ::CloseHandle(token);
    }
};

}  // namespace

FileHandle open_entry_itself(const std::filesystem::path& path, DWORD access) {
    // Backup semantics opens a folder; the reparse flag opens a link itself.
    return FileHandle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
}

PSID running_account() {
    static const RunningAccount account;
    return account.sid;
}

}  // namespace pal::windows
