#include "access_rules.hpp"

#include <sddl.h>

#include "win_error.hpp"

namespace pal::windows {

std::expected<SecurityDescriptor, std::error_code> descriptor_of(const wchar_t* rules) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules, SDDL_REVISION_1, &descriptor, nullptr)) {
        return std::unexpected(last_error());
    }
    return SecurityDescriptor(descriptor, &::LocalFree);
}

}  // namespace pal::windows
