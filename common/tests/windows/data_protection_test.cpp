#include "pal/data_protection.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DataProtection, RoundTripsAndRefusesWhatItDidNotSeal) {
    const std::string secret("pass\0word \xc3\xa9", 12);
    auto sealed = pal::protect_data(secret);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find("word"), std::string::npos);
    auto opened = pal::unprotect_data(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, secret);

    std::string tampered = *sealed;
    tampered[tampered.size() - 1] ^= 0x01;
    for (const std::string& bad : {tampered, std::string("plain text"), std::string()}) {
        auto refused = pal::unprotect_data(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "protected data does not open on this machine");
    }
}

}  // namespace
