#include "pal/installed_app.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pal/windows/win_error.hpp"
#include "scratch_dir.hpp"

namespace {

// The installer's record of its folder, read from a scratch key that stands
// in for the machine's keys of this process alone.
class InstalledApp : public test::ScratchDirTest {
protected:
    void SetUp() override {
        test::ScratchDirTest::SetUp();
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VelbrookTest\\machine", 0, nullptr,
                                    REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
                  ERROR_SUCCESS);
        // Nothing may stop the test between the override and its end.
        ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_), ERROR_SUCCESS);
    }

    void TearDown() override {
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (entry_ != nullptr) ::RegCloseKey(entry_);
        ::RegCloseKey(scratch_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelbrookTest");
        test::ScratchDirTest::TearDown();
    }

    void record(const std::wstring& folder) {
        if (entry_ == nullptr) {
            ASSERT_EQ(::RegCreateKeyExW(scratch_, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velbrook",
                                        0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &entry_, nullptr),
                      ERROR_SUCCESS);
        }
        ASSERT_EQ(::RegSetValueExW(entry_, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    HKEY scratch_ = nullptr;
    HKEY entry_ = nullptr;
};

TEST_F(InstalledApp, IsVelbrookExeInTheFolderTheInstallerRecorded) {
    EXPECT_EQ(pal::installed_app_executable(), std::nullopt) << "nothing installed";
    record(L"C:\\Program Files\\Velbrook");
    EXPECT_EQ(pal::installed_app_executable(), std::filesystem::path(L"C:\\Program Files\\Velbrook\\Velbrook.exe"));
}

// The recorded folder goes through the installer's own check: a folder it
// would refuse is named with the check's reason; nothing recorded, or a
// folder it takes, is no refusal.
TEST_F(InstalledApp, FolderIsRefusedExactlyWhenTheInstallersCheckWouldRefuseIt) {
    EXPECT_FALSE(pal::installed_folder_refusal()) << "nothing installed";
    std::ofstream(dir_ / "a-file") << "x";
    const std::wstring file = (dir_ / "a-file").native();
    const struct {
        std::wstring recorded;
        std::optional<std::string> reason;
    } cases[] = {
        {L"C:\\Program Files\\Velbrook", std::nullopt},
        {file, pal::windows::narrow(file) + " is not a folder"},
        {L"C:/Program Files/Velbrook",
         "C:/Program Files/Velbrook is written with forward slashes; Windows separates folders with backslashes"},
    };
    for (const auto& c : cases) {
        record(c.recorded);
        const auto refusal = pal::installed_folder_refusal();
        EXPECT_EQ(refusal ? std::optional(refusal->reason) : std::nullopt, c.reason) << pal::windows::narrow(c.recorded);
        if (refusal) EXPECT_EQ(refusal->folder, pal::windows::narrow(c.recorded));
    }
}

}  // namespace
