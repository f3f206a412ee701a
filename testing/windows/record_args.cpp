// A stand-in for Velbrook.exe in the installer's switch test: writes its
// arguments, one a line, to args.txt beside itself, and the program name of
// the process that started it to parent.txt, so the test sees how and by
// whom the installer had the app started again.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The program name of this process's parent, or "" when it has ended.
std::string parent_program() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    std::string name;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == parent) name = narrow(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return name;
}

}  // namespace

int main() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring folder(own, length);
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    if (FILE* parent = _wfopen((folder + L"parent.txt").c_str(), L"wb")) {
        std::fprintf(parent, "%s\n", parent_program().c_str());
        std::fclose(parent);
    }
    const std::wstring path = folder + L"args.txt";
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return 1;
    for (int i = 1; i < count; ++i) std::fprintf(file, "%s\n", narrow(arguments[i]).c_str());
    std::fclose(file);
    LocalFree(arguments);
    return 0;
}
