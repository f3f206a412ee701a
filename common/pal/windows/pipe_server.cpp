#include "../pipe_server.hpp"

#include <windows.h>

#include <sddl.h>

#include <cstdint>

#include "../pipe_client.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// LocalSystem: full access; interactive users: read and write; no one else.
constexpr wchar_t pipe_access_list[] = L"D:(A;;FA;;;SY)(A;;GRGW;;;IU)";
constexpr DWORD pipe_buffer_size = 65'536;

}  // namespace

void PipeSecurity::Free::operator()(void* descriptor) const { ::LocalFree(descriptor); }

std::expected<PipeSecurity, std::error_code> PipeSecurity::build() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(pipe_access_list, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return std::unexpected(windows::last_error());
    }
    return PipeSecurity(descriptor);
}

std::expected<NativeHandle, std::error_code> create_pipe_instance(const PipeSecurity* security) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security ? security->descriptor() : nullptr, FALSE};
    const std::wstring name = pipe_path();
    const HANDLE instance = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        pipe_buffer_size, pipe_buffer_size, 0, security ? &attributes : nullptr);
    if (instance == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    return reinterpret_cast<NativeHandle>(instance);
}

void close_pipe_client(NativeHandle client) {
    const HANDLE instance = reinterpret_cast<HANDLE>(client);
    ::DisconnectNamedPipe(instance);
    ::CloseHandle(instance);
}

// Windows sets no per-process limit on open handles that a server could reach.
std::size_t descriptor_limit() { return SIZE_MAX; }

void raise_descriptor_limit() {}

}  // namespace pal
