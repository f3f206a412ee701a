// The version information every shipped program carries, read back from the
// built executables beside the test program as Explorer's Details tab reads it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app_version.hpp"

namespace {

std::wstring beside_test_program(const wchar_t* name) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// The string `field` of the program's version information in its one
// language block, or "" when there is none.
std::string version_field(const std::wstring& program, const wchar_t* field) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, info.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + field;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    const std::wstring text(static_cast<const wchar_t*>(value));
    return std::string(text.begin(), text.end());
}

TEST(VersionInformation, EveryShippedProgramCarriesTheProductVersion) {
    struct Program {
        const wchar_t* file;
        const char* description;
        const char* original_name;
    };
    for (const Program& program : {Program{L"Velbrook.exe", "Velbrook", "Velbrook.exe"},
                                   Program{L"velbrook-daemon.exe", "Velbrook enforcement service", "velbrook-daemon.exe"},
                                   Program{L"shell-start.exe", "Velbrook installer's app starter", "shell-start.exe"},
                                   Program{L"program-folder-check.exe", "Velbrook installer's folder check",
                                           "program-folder-check.exe"}}) {
        const std::wstring path = beside_test_program(program.file);
        SCOPED_TRACE(program.original_name);
        EXPECT_EQ(version_field(path, L"ProductName"), "Velbrook");
        EXPECT_EQ(version_field(path, L"ProductVersion"), shell::app_version);
        EXPECT_EQ(version_field(path, L"FileVersion"), shell::app_version);
        EXPECT_EQ(version_field(path, L"FileDescription"), program.description);
        EXPECT_EQ(version_field(path, L"OriginalFilename"), program.original_name);
    }
}

}  // namespace
