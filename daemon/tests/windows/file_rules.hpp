#pragma once
// Access rules in their written form, as the system gives them back.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>

namespace vb::test {

inline std::wstring as_text(PSECURITY_DESCRIPTOR descriptor) {
    LPWSTR text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr);
    std::wstring rules = text != nullptr ? text : L"";
    ::LocalFree(text);
    return rules;
}

// The entry's access rules; empty when they cannot be read.
inline std::wstring rules_of(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR current = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &current) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring rules = as_text(current);
    ::LocalFree(current);
    return rules;
}

// Rules as written, in the form rules_of gives them back.
inline std::wstring as_read_back(const wchar_t* rules) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules, SDDL_REVISION_1, &descriptor, nullptr)) return {};
    std::wstring text = as_text(descriptor);
    ::LocalFree(descriptor);
    return text;
}

}  // namespace vb::test
