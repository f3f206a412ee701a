#include "pal/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Charset, LegacySetsDecodeToUtf8) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"windows-1252", "caf\xE9 \x80", "caf\u00E9 \u20AC"},
        {"WINDOWS-1252", "\x93q\x94", "\u201Cq\u201D"},
        {"iso-8859-2", "\xB1", "\u0105"},
        {"koi8-r", "\xC1\xC2", "\u0430\u0431"},
        {"shift_jis", "\x82\xA0", "\u3042"},
        {"windows-1251", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pal::decode_charset(c.bytes, c.charset), c.text) << c.charset;
    }
}

TEST(Charset, AnUnknownSetIsNone) {
    EXPECT_EQ(pal::decode_charset("abc", "x-no-such-charset"), std::nullopt);
}

}  // namespace
