#include "pal/installed_app.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

// The installer's record of its folder, read from a scratch key that stands
// in for the machine's keys of this process alone.
TEST(InstalledApp, IsVelbrookExeInTheFolderTheInstallerRecorded) {
    HKEY scratch = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VelbrookTest\\machine", 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &scratch, nullptr),
              ERROR_SUCCESS);
    // Nothing may stop the test between the override and its end.
    ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch), ERROR_SUCCESS);
    EXPECT_EQ(pal::installed_app_executable(), std::nullopt) << "nothing installed";

    const std::wstring folder = L"C:\\Program Files\\Velbrook";
    HKEY entry = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(scratch, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velbrook", 0,
                                nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &entry, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(entry, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                               static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(pal::installed_app_executable(), std::filesystem::path(L"C:\\Program Files\\Velbrook\\Velbrook.exe"));

    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegCloseKey(entry);
    ::RegCloseKey(scratch);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelbrookTest");
}

}  // namespace
