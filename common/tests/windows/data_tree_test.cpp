#include "pal/data_tree.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pal/atomic_file.hpp"
#include "pal/private_file.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Access rules in the written form the system gives them, so that a list as
// written and as read back from a file compare alike.
std::wstring as_read_back(PSECURITY_DESCRIPTOR descriptor) {
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr)) {
        return L"(unreadable)";
    }
    std::wstring rules = text;
    ::LocalFree(text);
    return rules;
}

std::wstring rules_of(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"(unreadable)";
    }
    std::wstring rules = as_read_back(descriptor);
    ::LocalFree(descriptor);
    return rules;
}

std::wstring written(const wchar_t* rules) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules, SDDL_REVISION_1, &descriptor, nullptr)) return {};
    std::wstring text = as_read_back(descriptor);
    ::LocalFree(descriptor);
    return text;
}

// What a user might have given a file of their own: everyone may do anything.
void open_to_everyone(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                       nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &rules, &defaulted);
    EXPECT_EQ(::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      rules, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(descriptor);
}

void make_file(const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; }

class DataTree : public test::ScratchDirTest {
protected:
    // Wine keeps no access rules on files and folders: what it reads back is
    // always its default.
    bool system_keeps_file_rules() {
        const fs::path probe = dir_ / "probe";
        fs::create_directories(probe);
        return pal::protect_entry(probe, pal::Protection::folder) &&
               rules_of(probe) == written(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FRFX;;;BU)");
    }
};

TEST_F(DataTree, ListsFoldersBeforeWhatTheyHold) {
    fs::create_directories(dir_ / "bin" / "deeper");
    make_file(dir_ / "bin" / "velbrook-daemon.exe");
    make_file(dir_ / "bin" / "deeper" / "x.dll");
    make_file(dir_ / "session.json");
    const auto entries = pal::list_tree(dir_);
    ASSERT_TRUE(entries) << entries.error().message();
    std::vector<std::pair<fs::path, pal::TreeEntry::Kind>> seen;
    for (const auto& entry : *entries) seen.emplace_back(entry.path, entry.kind);
    ASSERT_EQ(seen.size(), 5u);
    const auto at = [&](const fs::path& path) {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].first == path) return i;
        }
        return seen.size();
    };
    using Kind = pal::TreeEntry::Kind;
    EXPECT_EQ(seen[at(dir_ / "bin")].second, Kind::folder);
    EXPECT_EQ(seen[at(dir_ / "bin" / "deeper")].second, Kind::folder);
    EXPECT_EQ(seen[at(dir_ / "session.json")].second, Kind::file);
    EXPECT_LT(at(dir_ / "bin"), at(dir_ / "bin" / "velbrook-daemon.exe"));
    EXPECT_LT(at(dir_ / "bin" / "deeper"), at(dir_ / "bin" / "deeper" / "x.dll"));
}

// A folder that everyone may change is not trusted, whatever else its rules
// say, and the listing leaves what it holds alone.
TEST_F(DataTree, AFolderOthersMayChangeIsListedUntrustedWithoutWhatItHolds) {
    ASSERT_TRUE(pal::create_protected_folder(dir_ / "ours"));
    fs::create_directories(dir_ / "theirs");
    make_file(dir_ / "theirs" / "planted.dll");
    open_to_everyone(dir_ / "theirs");
    const auto found = pal::inspect_folder(dir_ / "theirs");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, (pal::FolderFound{pal::FolderFound::Kind::folder, false}));
    const auto entries = pal::list_tree(dir_);
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(entries->size(), 2u);
    for (const auto& entry : *entries) {
        SCOPED_TRACE(entry.path.string());
        EXPECT_EQ(entry.kind, pal::TreeEntry::Kind::folder);
        EXPECT_EQ(entry.trusted, entry.path.filename() == "ours");
    }
}

// A folder and files that a user made, open to everyone, get the
// installation's rules in place of their own.
TEST_F(DataTree, ProtectionReplacesTheRulesAUserGaveAnEntry) {
    const struct {
        fs::path path;
        pal::Protection protection;
        const wchar_t* rules;
    } cases[] = {
        {dir_ / "bin", pal::Protection::folder, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FRFX;;;BU)"},
        {dir_ / "ipc_token", pal::Protection::shared_file, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)"},
        {dir_ / "session.json", pal::Protection::secret_file, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"},
    };
    if (!system_keeps_file_rules()) GTEST_SKIP() << "this system keeps no file access rules";
    fs::create_directories(dir_ / "bin");
    make_file(dir_ / "ipc_token");
    make_file(dir_ / "session.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        open_to_everyone(c.path);
        ASSERT_NE(rules_of(c.path), written(c.rules));
        ASSERT_TRUE(pal::protect_entry(c.path, c.protection));
        EXPECT_EQ(rules_of(c.path), written(c.rules));
    }
}

// A file of secrets rewritten whole keeps them from the users; any other
// takes the folder's rules.
TEST_F(DataTree, ReplacedFilesOfSecretsHaveRulesOfTheirOwn) {
    if (!system_keeps_file_rules()) GTEST_SKIP() << "this system keeps no file access rules";
    ASSERT_TRUE(pal::protect_entry(dir_, pal::Protection::folder));
    ASSERT_TRUE(pal::write_file_atomic(dir_ / "session.json", "{}", pal::owner_only_mode));
    EXPECT_EQ(rules_of(dir_ / "session.json"), written(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"));
    ASSERT_TRUE(pal::write_file_atomic(dir_ / "session.json", "{}", pal::owner_only_mode));
    EXPECT_EQ(rules_of(dir_ / "session.json"), written(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"));
    ASSERT_TRUE(pal::write_file_atomic(dir_ / "state.json", "{}"));
    EXPECT_EQ(rules_of(dir_ / "state.json"), written(L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)"));
}

// No user may open what the service makes in its data folder (a database,
// and the log and index SQLite makes beside it as any program makes a file)
// unless it is written for users to read.
TEST_F(DataTree, TheDataFoldersFilesAreTheServicesAloneUnlessWrittenForUsers) {
    const bool kept = system_keeps_file_rules();
    const fs::path data = dir_ / "Velbrook";
    ASSERT_TRUE(pal::create_protected_folder(data));
    constexpr const wchar_t* inherited = L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)";
    constexpr const wchar_t* secret = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    constexpr const wchar_t* for_users = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const wchar_t* rules;
    } cases[] = {
        {"events.db", [](const fs::path& p) { return static_cast<bool>(pal::create_private_file(p)); }, secret},
        {"events.db-wal", [](const fs::path& p) { make_file(p); return true; }, inherited},
        {"device_id", [](const fs::path& p) { return static_cast<bool>(pal::write_file_atomic(p, "d")); }, inherited},
        {"session.json",
         [](const fs::path& p) { return static_cast<bool>(pal::write_file_atomic(p, "{}", pal::owner_only_mode)); }, secret},
        {"ipc_token",
         [](const fs::path& p) { return static_cast<bool>(pal::write_file_atomic(p, "t", pal::users_read_mode)); },
         for_users},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(data / c.name));
        if (kept) EXPECT_EQ(rules_of(data / c.name), written(c.rules));
    }
    if (!kept) GTEST_SKIP() << "this system keeps no file access rules";
}

}  // namespace
