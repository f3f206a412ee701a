#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(text::trim_unicode(" \t\r\n\u00A0\u3000a b\u2029 "), "a b");
    EXPECT_EQ(text::trim_unicode("\u200Ba\u200B"), "\u200Ba\u200B");  // zero width space is no White_Space
    EXPECT_EQ(text::trim_unicode(" \n "), "");
    EXPECT_EQ(text::trim_unicode("\xFF x \xFF"), "\xFF x \xFF");  // a malformed byte is no white space
}

TEST(Unicode, Utf16LittleEndianRoundTrip) {
    const std::string text = "a\u00E9\u20AC\U0001F600";
    const std::string utf16("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10);
    EXPECT_EQ(text::utf8_to_utf16le(text), utf16);
    EXPECT_EQ(text::utf16le_to_utf8(utf16), text);
}

TEST(Unicode, MalformedUtf16IsRefusedOrReplaced) {
    for (const std::string& bytes : {std::string("a\0b", 3), std::string("\x3D\xD8", 2), std::string("\x00\xDE", 2),
                                    std::string("\x3D\xD8" "a\0", 4)}) {
        EXPECT_FALSE(text::utf16le_to_utf8(bytes)) << bytes.size();
    }
    EXPECT_EQ(text::lossy_utf16(std::string("\x3D\xD8" "a\0", 4), true), "\uFFFDa");
    EXPECT_EQ(text::lossy_utf16(std::string("\0a\xD8\x3D\xDE\x00\0", 7), false), "a\U0001F600");  // odd byte dropped
}

TEST(Unicode, Utf8ValidityAndLossyDecoding) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    const std::vector<Case> cases = {
        {"plain \xC3\xA9", true, "plain \xC3\xA9"},
        {"\xC0\xAF", false, "\uFFFD\uFFFD"},          // overlong: each byte replaced
        {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xE2\x82", false, "\uFFFD"},                // cut short: one maximal part
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"a\xFFz", false, "a\uFFFDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(text::lossy_utf8(c.bytes), c.lossy) << c.bytes;
    }
}

}  // namespace
