#include "pal/data_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(DataDir, IsUnderProgramDataAndTakesNamesOutsideAscii) {
    const fs::path scratch = LR"(C:\Zo\u00eb \u6570\u636e)";
    ASSERT_EQ(::_wputenv_s(L"ProgramData", scratch.c_str()), 0);
    EXPECT_EQ(pal::data_dir(), scratch / "Velbrook");
    EXPECT_TRUE(pal::data_dir_is(scratch / "Velbrook"));
    EXPECT_FALSE(pal::data_dir_is(scratch / "Other"));
    // Without the variable: the known folder.
    ASSERT_EQ(::_wputenv_s(L"ProgramData", L""), 0);
    EXPECT_EQ(pal::data_dir().filename(), "Velbrook");
    EXPECT_EQ(pal::data_dir().parent_path().filename(), "ProgramData");
}

// A scratch ProgramData of the test's own, removed afterwards.
class PreparedDataDir : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = fs::temp_directory_path() /
                   (std::string("vb-") + info->name() + "-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(scratch_);
        ASSERT_EQ(::_wputenv_s(L"ProgramData", scratch_.c_str()), 0);
    }
    void TearDown() override {
        ::_wputenv_s(L"ProgramData", L"");
        fs::remove_all(scratch_);
    }

    // The folder's access rules in their written form.
    std::wstring rules_now() const {
        PSECURITY_DESCRIPTOR current = nullptr;
        if (::GetNamedSecurityInfoW((scratch_ / "Velbrook").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr, &current) != ERROR_SUCCESS) {
            return {};
        }
        LPWSTR text = nullptr;
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(current, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                               nullptr);
        std::wstring rules = text != nullptr ? text : L"";
        ::LocalFree(text);
        ::LocalFree(current);
        return rules;
    }

    void set_rules(const wchar_t* rules_text) const {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules_text, SDDL_REVISION_1, &descriptor,
                                                                           nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL rules = nullptr;
        ::GetSecurityDescriptorDacl(descriptor, &present, &rules, &defaulted);
        const fs::path dir = scratch_ / "Velbrook";
        EXPECT_EQ(::SetNamedSecurityInfoW(const_cast<LPWSTR>(dir.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, rules, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ::LocalFree(descriptor);
    }

    fs::path scratch_;
};

TEST_F(PreparedDataDir, IsCreatedOnceAndMustBeAFolder) {
    EXPECT_EQ(pal::prepare_data_dir(), pal::DataDirState::created);
    EXPECT_TRUE(fs::is_directory(scratch_ / "Velbrook"));
    EXPECT_TRUE(pal::prepare_data_dir());

    fs::remove_all(scratch_ / "Velbrook");
    std::ofstream(scratch_ / "Velbrook") << "a file where the folder goes";
    auto refused = pal::prepare_data_dir();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::not_a_directory);
}

TEST_F(PreparedDataDir, ForeignAccessRulesAreReplaced) {
    ASSERT_EQ(pal::prepare_data_dir(), pal::DataDirState::created);
    const std::wstring ours = rules_now();
    if (ours.find(L"(A;OICI;FA;;;BA)") == std::wstring::npos) GTEST_SKIP() << "this system keeps no folder access rules";
    EXPECT_EQ(pal::prepare_data_dir(), pal::DataDirState::ready);
    set_rules(L"D:P(A;OICI;FA;;;WD)");  // everyone may do anything, as by a careless installer
    EXPECT_EQ(pal::prepare_data_dir(), pal::DataDirState::repaired);
    EXPECT_EQ(rules_now(), ours);
    EXPECT_EQ(pal::prepare_data_dir(), pal::DataDirState::ready);
}

}  // namespace
