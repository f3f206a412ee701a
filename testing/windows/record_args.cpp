// A stand-in for Velbrook.exe in the installer's switch test: writes its
// arguments, one a line, to args.txt beside itself, so the test sees how the
// installer started the app again.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, length);
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"args.txt";
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return 1;
    for (int i = 1; i < count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, text.data(), bytes, nullptr, nullptr);
        std::fprintf(file, "%s\n", text.c_str());
    }
    std::fclose(file);
    LocalFree(arguments);
    return 0;
}
