#include "text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(shell::trim_white_space(" \t\r\n\u00A0\u3000a b\u2029 "), "a b");
    EXPECT_EQ(shell::trim_white_space("\u200Ba\u200B"), "\u200Ba\u200B");  // zero width space is no White_Space
    EXPECT_EQ(shell::trim_white_space(" \n "), "");
}

TEST(Text, Utf16LittleEndianRoundTrip) {
    const std::string text = "a\u00E9\u20AC\U0001F600";
    const std::string utf16("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10);
    EXPECT_EQ(shell::utf8_to_utf16le(text), utf16);
    EXPECT_EQ(shell::utf16le_to_utf8(utf16), text);
}

TEST(Text, MalformedUtf16IsRefused) {
    for (const std::string& bytes : {std::string("a\0b", 3), std::string("\x3D\xD8", 2), std::string("\x00\xDE", 2),
                                    std::string("\x3D\xD8" "a\0", 4)}) {
        EXPECT_FALSE(shell::utf16le_to_utf8(bytes)) << bytes.size();
    }
}

}  // namespace
