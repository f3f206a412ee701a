#include "../credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <memory>

#include "win_error.hpp"

namespace pal {
namespace {

std::unexpected<std::error_code> fail(DWORD error) {
    return std::unexpected(std::error_code(static_cast<int>(error), credential_store_category()));
}

// The user name is the target's part before its first full stop
// ("app-session" of "app-session.Velbrook").
std::wstring user_name_of(std::string_view target) { return windows::widen(target.substr(0, target.find('.'))); }

struct FreeCredential {
    void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

}  // namespace

std::expected<std::optional<std::string>, std::error_code> read_credential(std::string_view target) {
    const std::wstring name = windows::widen(target);
    CREDENTIALW* found = nullptr;
    if (!::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_FOUND) return std::optional<std::string>{};
        return fail(error);
    }
    const std::unique_ptr<CREDENTIALW, FreeCredential> credential(found);
    return std::optional<std::string>{
        std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize)};
}

std::expected<void, std::error_code> write_credential(std::string_view target, std::string_view secret) {
    std::wstring name = windows::widen(target);
    std::wstring user = user_name_of(target);
    std::wstring comment = L"Velbrook desktop session";
    std::string blob(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.Comment = comment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.UserName = user.data();
    if (!::CredWriteW(&credential, 0)) return fail(::GetLastError());
    return {};
}

std::expected<void, std::error_code> delete_credential(std::string_view target) {
    const std::wstring name = windows::widen(target);
    if (!::CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_NOT_FOUND) return fail(error);
    }
    return {};
}

}  // namespace pal
