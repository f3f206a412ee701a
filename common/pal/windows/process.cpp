#include "../process.hpp"

#include <windows.h>

#include <array>
#include <cstdlib>

#include "command_line.hpp"
#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

using windows::FileHandle;

std::wstring command_line(std::string_view program, const std::vector<std::string>& args) {
    std::wstring line = windows::quoted_argument(windows::widen(program));
    for (const auto& arg : args) line += L' ' + windows::quoted_argument(windows::widen(arg));
    return line;
}

std::expected<FileHandle, std::error_code> null_device(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    FileHandle device(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (device.get() == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    return device;
}

// An inheritable copy of one of the caller's standard streams; the null
// device when the caller has none (a service).
std::expected<FileHandle, std::error_code> own_stream(DWORD which, DWORD null_access) {
    const HANDLE stream = ::GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return null_device(null_access);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return std::unexpected(windows::last_error());
    }
    return FileHandle(copy);
}

std::wstring environment_value(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value == nullptr ? std::wstring() : std::wstring(value);
}

// The system folder (System32) as the system itself gives it, never from
// the environment; empty when it cannot be read.
std::filesystem::path system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length);
}

std::filesystem::path tools_folder() {
#ifdef VELBROOK_TEST_HOOKS
    if (std::wstring folder = environment_value(L"VELBROOK_TEST_TOOLS_DIR"); !folder.empty()) return folder;
#endif
    return system_folder();
}

// Starts the program without a console window. The child inherits exactly
// the three handles given as its standard streams and no other of ours.
std::expected<FileHandle, std::error_code> start(std::string_view program, const std::vector<std::string>& args,
                                                 const std::array<HANDLE, 3>& streams) {
    std::wstring line = command_line(program, args);
    // A program given by path is started from exactly there; only a bare
    // name is searched for.
    const std::wstring application = windows::widen(program);
    const bool by_path = application.find_first_of(L"\\/") != std::wstring::npos;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes(size, '\0');
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) {
        return std::unexpected(windows::last_error());
    }
    struct Release {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~Release() { ::DeleteProcThreadAttributeList(list); }
    } release{startup.lpAttributeList};
    std::array<HANDLE, 3> inherited = streams;
    if (!::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     sizeof(HANDLE) * inherited.size(), nullptr, nullptr)) {
        return std::unexpected(windows::last_error());
    }
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(by_path ? application.c_str() : nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          nullptr, &startup.StartupInfo, &started)) {
        return std::unexpected(windows::last_error());
    }
    ::CloseHandle(started.hThread);
    return FileHandle(started.hProcess);
}

std::expected<int, std::error_code> wait_for_exit(const FileHandle& process) {
    DWORD code = 0;
    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &code)) {
        return std::unexpected(windows::last_error());
    }
    return static_cast<int>(code);
}

}  // namespace

std::string system_tool(std::string_view name) {
    const std::filesystem::path folder = tools_folder();
    // No folder, no program: a bare name would be searched for.
    if (folder.empty()) return {};
    return windows::narrow((folder / (windows::widen(name) + L".exe")).wstring());
}

std::expected<int, std::error_code> run_process(std::string_view program, const std::vector<std::string>& args,
                                                ChildStreams streams) {
    const bool discard = streams == ChildStreams::discard;
    auto input = discard ? null_device(GENERIC_READ) : own_stream(STD_INPUT_HANDLE, GENERIC_READ);
    auto output = discard ? null_device(GENERIC_WRITE) : own_stream(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    auto errors = discard ? null_device(GENERIC_WRITE) : own_stream(STD_ERROR_HANDLE, GENERIC_WRITE);
    for (const auto* stream : {&input, &output, &errors}) {
        if (!*stream) return std::unexpected(stream->error());
    }
    auto child = start(program, args, {input->get(), output->get(), errors->get()});
    if (!child) return std::unexpected(child.error());
    return wait_for_exit(*child);
}

std::expected<ProcessOutput, std::error_code> run_process_output(std::string_view program,
                                                                 const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::unexpected(windows::last_error());
    FileHandle reader(read_end);
    FileHandle writer(write_end);
    ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    auto input = null_device(GENERIC_READ);
    auto errors = null_device(GENERIC_WRITE);
    if (!input || !errors) return std::unexpected(!input ? input.error() : errors.error());
    auto child = start(program, args, {input->get(), writer.get(), errors->get()});
    writer = FileHandle(INVALID_HANDLE_VALUE);  // the child holds the only write end now
    if (!child) return std::unexpected(child.error());

    ProcessOutput result;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) result.standard_output.append(buffer, n);
    auto code = wait_for_exit(*child);
    if (!code) return std::unexpected(code.error());
    result.exit_code = *code;
    return result;
}

std::expected<std::filesystem::path, std::error_code> current_executable() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::unexpected(windows::last_error());
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace pal
