#include "../pipe_server.hpp"

#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <string>

#include "../pipe_client.hpp"
#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

// LocalSystem: full access. Interactive users: FILE_GENERIC_READ and
// FILE_WRITE_DATA, so they may read and write the pipe's data; the generic
// write right would also hold FILE_CREATE_PIPE_INSTANCE (FILE_APPEND_DATA's
// value), with which any of them could add an instance of their own and
// receive clients. No one else has any access.
constexpr DWORD interactive_user_rights = FILE_GENERIC_READ | FILE_WRITE_DATA;
static_assert(interactive_user_rights == 0x0012008B);
static_assert((interactive_user_rights & FILE_CREATE_PIPE_INSTANCE) == 0);
constexpr wchar_t pipe_access_list[] = L"D:(A;;FA;;;SY)(A;;0x0012008b;;;IU)";
constexpr DWORD pipe_buffer_size = 65'536;
// The longest path the wide file interfaces take.
constexpr DWORD longest_path = 32'768;

// How many instances the pipe of `instance` has, servers of other processes
// included; 0 when it cannot be read.
DWORD instances_of(HANDLE instance) {
    DWORD instances = 0;
    if (!::GetNamedPipeHandleStateW(instance, nullptr, &instances, nullptr, nullptr, nullptr, 0)) return 0;
    return instances;
}

std::error_code name_held() { return std::make_error_code(std::errc::address_in_use); }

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

std::expected<NativeHandle, std::error_code> create_pipe_instance(const PipeSecurity* security, PipeInstance kind) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security ? security->descriptor() : nullptr, FALSE};
    const std::wstring name = pipe_path();
    const bool first = kind == PipeInstance::first;
    const HANDLE instance = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        pipe_buffer_size, pipe_buffer_size, 0, security ? &attributes : nullptr);
    if (instance == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The flag refuses a name that exists; a pipe of another process that
        // allows no more instances refuses with busy.
        if (first && (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY)) return std::unexpected(name_held());
        return std::unexpected(windows::error_from(error));
    }
    // Where the flag is not honoured (Wine ignores it), the count still shows
    // a server that was there before: this instance would be served beside it.
    if (first && instances_of(instance) != 1) {
        ::CloseHandle(instance);
        return std::unexpected(name_held());
    }
    return reinterpret_cast<NativeHandle>(instance);
}

void close_pipe_client(NativeHandle client) {
    const HANDLE instance = reinterpret_cast<HANDLE>(client);
    ::DisconnectNamedPipe(instance);
    ::CloseHandle(instance);
}

std::optional<std::uint32_t> pipe_client_process(NativeHandle client) {
    ULONG process = 0;
    if (!::GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(client), &process)) return std::nullopt;
    return static_cast<std::uint32_t>(process);
}

bool pipe_client_runs(NativeHandle client, const std::filesystem::path& program) {
    const auto process = pipe_client_process(client);
    if (!process) return false;
    const HANDLE opened = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *process);
    if (opened == nullptr) return false;
    const windows::FileHandle handle(opened);
    std::wstring image(longest_path, L'\0');
    DWORD length = longest_path;
    if (!::QueryFullProcessImageNameW(handle.get(), 0, image.data(), &length)) return false;
    const std::wstring wanted = program.wstring();
    return ::CompareStringOrdinal(image.data(), static_cast<int>(length), wanted.data(), static_cast<int>(wanted.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Windows sets no per-process limit on open handles that a server could reach.
std::size_t descriptor_limit() { return SIZE_MAX; }

void raise_descriptor_limit() {}

}  // namespace pal
