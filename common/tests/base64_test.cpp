#include "text/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(text::encode_base64(bytes), encoded);
        EXPECT_EQ(text::decode_base64(encoded), bytes) << encoded;
    }
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    EXPECT_EQ(text::decode_base64(text::encode_base64(every_byte)), every_byte);
}

TEST(Base64, RefusesAnythingButTheOneCanonicalForm) {
    for (const char* text : {
             "Zg",        // padding missing
             "Zg=",       // padding short
             "Zh==",      // leftover bits set
             "Zm9=",      // leftover bits set
             "Zg==Zg==",  // something after the padding
             "Z===",      // three pads
             "====",      // pads only
             "Zm 9v",     // a blank
             "Zm9v\n",    // a line break
             "Zm-v",      // URL-safe alphabet
             "Zm9v====",  // a group of padding
         }) {
        EXPECT_FALSE(text::decode_base64(text)) << text;
    }
}

}  // namespace
