// The Windows interfaces the shell uses, against the real system: the
// Credential Manager, the Downloads known folder, the URL handler, the
// installer's start, and the hold on the checked installer until then.

#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "environment.hpp"
#include "pages/browser.hpp"
#include "pal/credential_store.hpp"
#include "pal/downloads_dir.hpp"
#include "pal/installer_start.hpp"
#include "temp_folder.hpp"
#include "update/installer.hpp"

namespace fs = std::filesystem;
using shell::testing::read_all;
using shell::testing::set_environment;
using shell::testing::unset_environment;
using shell::testing::TempFolder;
using shell::update::checked_installer;

namespace {

// The recording stand-in built beside the tests.
fs::path recorder() {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / "recorder.exe";
}

// The recorder's log once it holds `lines` lines, waiting at most ten seconds.
std::string wait_for_lines(const fs::path& log, int lines) {
    for (int i = 0; i < 1000; ++i) {
        const std::string text = read_all(log);
        if (std::count(text.begin(), text.end(), '\n') >= lines) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_all(log);
}

TEST(CredentialManager, OneGenericEnterpriseCredentialPerTarget) {
    const std::string user = "vbk-test-" + std::to_string(::GetCurrentProcessId());
    const std::string target = user + ".Velbrook";
    const std::string secret("{\0\"\0a\0", 6);
    ASSERT_TRUE(pal::write_credential(target, "an older secret"));
    ASSERT_TRUE(pal::write_credential(target, secret));

    CREDENTIALW* found = nullptr;
    ASSERT_TRUE(::CredReadW(std::wstring(target.begin(), target.end()).c_str(), CRED_TYPE_GENERIC, 0, &found));
    EXPECT_EQ(found->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(std::wstring(found->UserName), std::wstring(user.begin(), user.end()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize), secret);
    ::CredFree(found);

    const auto read = pal::read_credential(target);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::optional<std::string>(secret));
    ASSERT_TRUE(pal::delete_credential(target));
    const auto gone = pal::read_credential(target);
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, std::nullopt);
    EXPECT_TRUE(pal::delete_credential(target)) << "deleting what is not there succeeds";
}

TEST(KnownFolders, DownloadsIsTheUsersDownloadsFolder) {
    const auto downloads = pal::downloads_dir();
    ASSERT_TRUE(downloads);
    EXPECT_TRUE(fs::is_directory(*downloads)) << downloads->string();
    EXPECT_EQ(downloads->filename(), "Downloads");
    EXPECT_EQ(downloads->parent_path(), fs::path(std::getenv("USERPROFILE")));
}

// The test build's tools folder stands in for the system folder; the
// environment's SYSTEMROOT and PATH lead elsewhere.
TEST(UrlHandler, RundllOfTheSystemFolderGetsTheAddressAsOneArgument) {
    const TempFolder folder("url-handler");
    fs::create_directories(folder.path() / "tools");
    fs::create_directories(folder.path() / "decoy" / "System32");
    fs::copy_file(recorder(), folder.path() / "tools" / "rundll32.exe");
    fs::copy_file(recorder(), folder.path() / "decoy" / "rundll32.exe");
    fs::copy_file(recorder(), folder.path() / "decoy" / "System32" / "rundll32.exe");
    const fs::path log = folder.path() / "opened.log";
    set_environment("VELBROOK_RECORDER_LOG", log.string());
    set_environment("VELBROOK_TEST_TOOLS_DIR", (folder.path() / "tools").string());
    set_environment("SYSTEMROOT", (folder.path() / "decoy").string());
    set_environment("PATH", (folder.path() / "decoy").string() + ";" + std::getenv("PATH"));
    const std::string url = R"(https://example.com/a?b="c\"&d=\\)";
    ASSERT_TRUE(shell::open_in_browser(url));
    EXPECT_EQ(wait_for_lines(log, 3), "2\nurl.dll,FileProtocolHandler\n" + url + "\n");
    unset_environment("VELBROOK_TEST_TOOLS_DIR");
}

TEST(InstallerStart, OpensTheProgramWithItsArgumentsWhole) {
    const TempFolder folder("installer-start");
    const fs::path log = folder.path() / "started.log";
    set_environment("VELBROOK_RECORDER_LOG", log.string());
    const std::vector<std::string> args{"/P", "/R", "/UPDATE", "/ARGS", "--minimized", "two words", R"(C:\a "b"\)"};
    ASSERT_TRUE(pal::start_installer(recorder().string(), args));
    std::string expected = "7\n";
    for (const auto& arg : args) expected += arg + "\n";
    EXPECT_EQ(wait_for_lines(log, 8), expected);
    const auto missing = pal::start_installer((folder.path() / "missing.exe").string(), {});
    EXPECT_FALSE(missing);
}

TEST(InstallerStart, EachUpdateGetsANewEmptyFolder) {
    const auto first = pal::new_installer_folder();
    const auto second = pal::new_installer_folder();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(fs::is_empty(*first));
    EXPECT_TRUE(fs::is_empty(*second));
    fs::remove(*first);
    fs::remove(*second);
}

bool write_file(const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool done = ::WriteFile(file, "MZ swapped", 10, &written, nullptr) && written == 10;
    ::CloseHandle(file);
    return done;
}

// What a program of the user's may try on the installer it finds in the
// user's temporary folder; each says whether it got through.
const struct {
    const char* what;
    std::function<bool(const fs::path&)> swap;
} swaps[] = {
    {"written over", write_file},
    {"renamed away and another put in its place",
     [](const fs::path& path) {
         return ::MoveFileExW(path.c_str(), fs::path(path).concat(L".away").c_str(), 0) && write_file(path);
     }},
    {"deleted", [](const fs::path& path) { return ::DeleteFileW(path.c_str()) != FALSE; }},
    {"its folder renamed away and another put in its place with another file",
     [](const fs::path& path) {
         const fs::path folder = path.parent_path();
         return ::MoveFileExW(folder.c_str(), fs::path(folder).concat(L".away").c_str(), 0) &&
                ::CreateDirectoryW(folder.c_str(), nullptr) && write_file(path);
     }},
};

std::expected<void, std::string> passes(const pal::HeldFile&) { return {}; }

// From the moment its check reads it to the start, nothing can be written
// over the installer or put in its place.
TEST(CheckedInstaller, NothingTakesItsPlaceFromTheCheckToTheStart) {
    const std::string program = read_all(recorder());
    ASSERT_FALSE(program.empty());
    for (const auto& s : swaps) {
        SCOPED_TRACE(s.what);
        const TempFolder folder("checked-installer");
        const fs::path log = folder.path() / "started.log";
        set_environment("VELBROOK_RECORDER_LOG", log.string());
        ASSERT_TRUE(fs::copy_file(recorder(), folder.path() / "download"));
        // The download is named before it is held and checked.
        const auto installer = checked_installer(folder.path() / "download", [&](const pal::HeldFile& held) {
            EXPECT_FALSE(s.swap(folder.path() / "Velbrook-setup.exe"));
            return passes(held);
        });
        ASSERT_TRUE(installer) << installer.error();
        EXPECT_FALSE(s.swap(installer->path));
        ASSERT_TRUE(shell::update::start_installer(*installer, {"--checked"}));
        EXPECT_EQ(wait_for_lines(log, 6), "5\n/P\n/R\n/UPDATE\n/ARGS\n--checked\n");
        EXPECT_EQ(read_all(installer->path), program);
    }
}

// The control: the same installer, no longer held, is open to each of them.
TEST(CheckedInstaller, OnceLetGoItIsOpenToEachSwap) {
    for (const auto& s : swaps) {
        SCOPED_TRACE(s.what);
        const TempFolder folder("let-go-installer");
        ASSERT_TRUE(fs::copy_file(recorder(), folder.path() / "download"));
        fs::path path;
        {
            const auto installer = checked_installer(folder.path() / "download", passes);
            ASSERT_TRUE(installer) << installer.error();
            path = installer->path;
        }
        EXPECT_TRUE(s.swap(path));
    }
}

}  // namespace
