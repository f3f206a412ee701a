#include "../process.hpp"

#include <windows.h>

#include <array>

#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

using windows::FileHandle;

// One argument quoted so that the C runtime's parser gives it back whole:
// backslashes count only before a quote.
std::wstring quoted_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring command_line(std::string_view program, const std::vector<std::string>& args) {
    std::wstring line = quoted_argument(windows::widen(program));
    for (const auto& arg : args) line += L' ' + quoted_argument(windows::widen(arg));
    return line;
}

std::expected<FileHandle, std::error_code> null_device(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    FileHandle device(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (device.get() == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    return device;
}

// Starts the program without a console window. With `streams` given, the
// child gets exactly those three handles and no other of ours.
std::expected<FileHandle, std::error_code> start(std::string_view program, const std::vector<std::string>& args,
                                                 const std::array<HANDLE, 3>* streams) {
    std::wstring line = command_line(program, args);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::string attributes;
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    BOOL inherit = FALSE;
    if (streams != nullptr) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
            !::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         const_cast<HANDLE*>(streams->data()), sizeof(HANDLE) * streams->size(),
                                         nullptr, nullptr)) {
            return std::unexpected(windows::last_error());
        }
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = (*streams)[0];
        startup.StartupInfo.hStdOutput = (*streams)[1];
        startup.StartupInfo.hStdError = (*streams)[2];
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        inherit = TRUE;
    }
    PROCESS_INFORMATION started{};
    const BOOL ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                                     &startup.StartupInfo, &started);
    const std::error_code error = ok ? std::error_code{} : windows::last_error();
    if (startup.lpAttributeList != nullptr) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!ok) return std::unexpected(error);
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

std::expected<int, std::error_code> run_process(std::string_view program, const std::vector<std::string>& args,
                                                ChildStreams streams) {
    std::expected<FileHandle, std::error_code> child = std::unexpected(std::error_code{});
    if (streams == ChildStreams::discard) {
        auto input = null_device(GENERIC_READ);
        auto output = null_device(GENERIC_WRITE);
        auto errors = null_device(GENERIC_WRITE);
        for (const auto* device : {&input, &output, &errors}) {
            if (!*device) return std::unexpected(device->error());
        }
        const std::array<HANDLE, 3> handles{input->get(), output->get(), errors->get()};
        child = start(program, args, &handles);
    } else {
        child = start(program, args, nullptr);
    }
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
    const std::array<HANDLE, 3> handles{input->get(), writer.get(), errors->get()};
    auto child = start(program, args, &handles);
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
