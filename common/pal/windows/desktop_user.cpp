#include "../pipe_server.hpp"

#include <windows.h>

#include <wtsapi32.h>

#include <vector>

#include "token_information.hpp"

namespace pal {
namespace {

using windows::ScopedHandle;

// The user of a token, as its TOKEN_USER bytes; empty when unread.
std::vector<BYTE> token_user(HANDLE token) { return windows::token_information(token, TokenUser); }

const SID* user_sid(const std::vector<BYTE>& user) {
    return static_cast<const SID*>(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

// The user of the process's token, and the session the token is of.
struct ProcessUser {
    std::vector<BYTE> user;
    DWORD session = 0;
};

bool read_process_user(DWORD process_id, ProcessUser& read) {
    const ScopedHandle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)};
    if (process.handle == nullptr) return false;
    ScopedHandle token;
    if (!::OpenProcessToken(process.handle, TOKEN_QUERY, &token.handle)) return false;
    DWORD size = 0;
    if (!::GetTokenInformation(token.handle, TokenSessionId, &read.session, sizeof read.session, &size)) return false;
    read.user = token_user(token.handle);
    return !read.user.empty();
}

}  // namespace

bool pipe_client_is_desktop_user(NativeHandle client) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(client);
    ULONG session = 0;
    ULONG process_id = 0;
    if (!::GetNamedPipeClientSessionId(pipe, &session) || !::GetNamedPipeClientProcessId(pipe, &process_id)) return false;
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    if (console == 0xFFFFFFFF || session != console) return false;
    ProcessUser caller;
    if (!read_process_user(process_id, caller) || caller.session != console) return false;
    // The console session's own user, as the system signed it in; the
    // service's account may ask for it.
    ScopedHandle desktop;
    if (!::WTSQueryUserToken(console, &desktop.handle)) return false;
    const auto desktop_user = token_user(desktop.handle);
    return !desktop_user.empty() &&
           ::EqualSid(const_cast<SID*>(user_sid(caller.user)), const_cast<SID*>(user_sid(desktop_user))) != FALSE;
}

}  // namespace pal
