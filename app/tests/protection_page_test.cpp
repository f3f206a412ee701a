#include "pages/protection_page.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ProtectionPageUrl, AcceptedAndRefusedForms) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://velbrook.com/protection-active", true},
        {"https://velbrook.com/protection-active#release_at=1767225600", true},
        {"https://velbrook.com:443/protection-active", true},
        {"HTTPS://VelBrook.COM/protection-active", true},
        {"  https://velbrook.com/protection-active\n", true},
        {"https://velbrook.com/protection-active#release_at=0", true},
        {"http://velbrook.com/protection-active", false},
        {"https://www.velbrook.com/protection-active", false},
        {"https://evilvelbrook.com/protection-active", false},
        {"https://velbrook.com.evil.example/protection-active", false},
        {"https://203.0.113.7/protection-active", false},
        {"https://velbrook.com:8443/protection-active", false},
        {"https://velbrook.com:80/protection-active", false},
        {"https://user@velbrook.com/protection-active", false},
        {"https://:secret@velbrook.com/protection-active", false},
        {"https://user:secret@velbrook.com/protection-active", false},
        {"https://velbrook.com/protection-active/", false},
        {"https://velbrook.com/Protection-Active", false},
        {"https://velbrook.com/", false},
        {"https://velbrook.com", false},
        {"https://velbrook.com/protection-active?", false},
        {"https://velbrook.com/protection-active?x=1", false},
        {"https://velbrook.com/protection-active#", false},
        {"https://velbrook.com/protection-active#release_at=", false},
        {"https://velbrook.com/protection-active#release_at=-5", false},
        {"https://velbrook.com/protection-active#release_at=+5", false},
        {"https://velbrook.com/protection-active#release_at=12a4", false},
        {"https://velbrook.com/protection-active#release_at=12&x=1", false},
        {"https://velbrook.com/protection-active#other=12", false},
        {"https:velbrook.com/protection-active", false},
        {"velbrook.com/protection-active", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_protection_page_url(c.url), c.accepted) << c.url;
}

}  // namespace
