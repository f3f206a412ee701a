#include "../data_protection.hpp"

#include <windows.h>
#include <dpapi.h>

#include <cstdio>
#include <memory>

#include "win_error.hpp"

namespace pal {
namespace {

// The service runs as LocalSystem: machine scope lets it open what it sealed
// under any account, and nothing off this machine can.
constexpr DWORD machine_scope = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

DATA_BLOB blob_of(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The bytes that DPAPI allocated, freed once copied.
std::string take(DATA_BLOB& out) {
    const std::unique_ptr<BYTE, decltype(&::LocalFree)> owned(out.pbData, &::LocalFree);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

std::expected<std::string, std::string> protect_data(std::string_view plain) {
    DATA_BLOB in = blob_of(plain);
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, machine_scope, &out)) {
        // The number too: the system has no text for some of the provider's codes.
        const DWORD code = ::GetLastError();
        char number[16];
        std::snprintf(number, sizeof number, "0x%08lX", code);
        return std::unexpected("data protection failed: " + windows::error_from(code).message() + " (error " +
                               number + ")");
    }
    return take(out);
}

std::expected<std::string, std::string> unprotect_data(std::string_view sealed) {
    DATA_BLOB in = blob_of(sealed);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::unexpected(std::string("protected data does not open on this machine"));
    }
    return take(out);
}

}  // namespace pal
