#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "text/unicode.hpp"

namespace {

TEST(JsonReader, ReadsIntegersApartFromFloats) {
    auto v = json::parse(R"([5, -5, 5.0, 1e3, 18446744073709551615, 18446744073709551616, -0])");
    ASSERT_TRUE(v) << v.error().text();
    const auto& a = v->as_array();
    EXPECT_TRUE(a[0].is_int());
    EXPECT_EQ(a[0].as_int(), 5);
    EXPECT_EQ(a[1].as_int(), -5);
    EXPECT_TRUE(a[2].is_float());
    EXPECT_TRUE(a[3].is_float());
    EXPECT_EQ(a[3].as_float(), 1000.0);
    EXPECT_TRUE(a[4].is_uint());
    EXPECT_TRUE(a[5].is_float());  // beyond 64 bits
    EXPECT_TRUE(a[6].is_int());
}

TEST(JsonReader, KeepsMemberOrderAndDuplicates) {
    auto v = json::parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    const auto& o = v->as_object();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].key, "b");
    EXPECT_EQ(o[1].key, "a");
    EXPECT_EQ(o[2].key, "b");
    EXPECT_EQ(o[2].value.as_int(), 3);
}

TEST(JsonReader, OrderedMembersSortEveryObjectAndKeepTheLastOfARepeatedKey) {
    const json::ReadOptions ordered{.ordered_members = true};
    auto v = json::parse(R"({"b":1,"a":{"z":0,"y":[{"d":1,"c":2}]},"b":3})", ordered);
    ASSERT_TRUE(v);
    EXPECT_EQ(json::write(*v, json::Layout::compact, json::KeyOrder::as_held), R"({"a":{"y":[{"c":2,"d":1}],"z":0},"b":3})");
    const auto& b = v->as_object()[1];
    EXPECT_EQ(b.key_position.column, 42u) << "the last key's position";
    // Many keys in reverse order stay quick to read (sorted once, not inserted one by one).
    std::string many = "{";
    for (int i = 99'999; i >= 0; --i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 0 ? "," : "}");
    auto large = json::parse(many, ordered);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->as_object().front().key, "k0");
}

// Replacing ill-formed UTF-8 while reading gives what reading the lossy text
// gives: the same value, or the same error at the same position.
TEST(JsonReader, IllFormedUtf8ReadsAsTheLossyTextWould) {
    const std::string cases[] = {
        "[\"a\xFFb\"]",
        "[\"\xE2\x82\", 1]",            // a cut-off sequence, then more
        "[\"\xED\xA0\x80x\"]",         // an encoded surrogate: three parts
        "[\"\xC0\x80\", \"\xF4\x90\"]",  // overlong, past U+10FFFF
        "[\"\xFF\\q\"]",               // a fault after a replacement
        "[\"\xFF\xFE\", tru]",          // a fault in a later value
        "[\"ok\"] \xFF",                  // outside a string
        "{\"\xFFk\":1, \"x\" 2}",       // in a key, then a fault
        "[\"\xE2\x82",                   // the text ends inside
        "[\"\xC3\xA9\xF0\x9F\x98\x80\"]",  // well formed
    };
    for (const std::string& text : cases) {
        const auto replaced = json::parse(text, {.replace_ill_formed = true});
        const auto lossy = json::parse(text::lossy_utf8(text));
        ASSERT_EQ(replaced.has_value(), lossy.has_value()) << text;
        if (lossy) {
            EXPECT_EQ(json::write(*replaced, json::Layout::compact, json::KeyOrder::as_held),
                      json::write(*lossy, json::Layout::compact, json::KeyOrder::as_held)) << text;
        } else {
            EXPECT_EQ(replaced.error().text(), lossy.error().text()) << text;
        }
    }
    EXPECT_FALSE(json::parse("[\"a\xFFb\"]")) << "a strict reader refuses it";
}

TEST(JsonReader, DecodesEscapesAndUtf8) {
    auto v = json::parse(R"(["a\"b\\c\/\n\u00e9\ud83d\ude00", "é"])");
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->as_array()[0].as_string(), "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(v->as_array()[1].as_string(), "\xC3\xA9");
}

struct SyntaxCase {
    std::string text;
    std::string error;
};

class JsonSyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(JsonSyntaxErrors, GiveTextWithPosition) {
    auto v = json::parse(GetParam().text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), GetParam().error);
}

// Keeping only some members checks the text just as strictly, here and
// inside a member that is not kept.
TEST_P(JsonSyntaxErrors, AreTheSameWhenOnlySomeMembersAreKept) {
    const std::string_view names[] = {"a"};
    std::optional<json::Value> found[1];
    const auto whole = json::read_top_members(GetParam().text, {}, names, found);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().text(), GetParam().error);
    const std::string inside = "{\"skipped\":" + GetParam().text;
    const auto member = json::read_top_members(inside, {}, names, found);
    const auto parsed = json::parse(inside);
    ASSERT_FALSE(member);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(member.error().text(), parsed.error().text());
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonSyntaxErrors,
    ::testing::Values(SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
                      SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
                      SyntaxCase{"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
                      SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                      SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                      SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
                      SyntaxCase{"[01]", "invalid number at line 1 column 3"},
                      SyntaxCase{"[1.]", "invalid number at line 1 column 4"},
                      SyntaxCase{"1e999", "number out of range at line 1 column 5"},
                      SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
                      SyntaxCase{"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
                      SyntaxCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                      SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
                      SyntaxCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
                      SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"True", "expected value at line 1 column 1"}));

TEST(JsonReader, AllowsNestingOf128Levels) {
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(json::parse(ok));
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    auto v = json::parse(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "recursion limit exceeded");
}

TEST(JsonReader, KeepsTheNamedTopLevelMembersAsParseReadsThem) {
    const std::string_view names[] = {"type", "token", "absent"};
    const std::string text = R"({"type":"a","rules":{"x":[1,{"y":null}]},"token":{"b":[2.5,"\u00e9"],"a":true},"type":"b"})";
    std::optional<json::Value> found[3];
    const auto read = json::read_top_members(text, {.ordered_members = true}, names, found);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_TRUE(*read);
    const auto parsed = json::parse(text, {.ordered_members = true});
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(found[0] && found[1]);
    EXPECT_EQ(*found[0], *parsed->find("type")) << "the last of a repeated name";
    EXPECT_EQ(found[0]->as_string(), "b");
    EXPECT_EQ(*found[1], *parsed->find("token")) << "kept whole, its members ordered";
    EXPECT_EQ(found[1]->as_object().front().key, "a");
    EXPECT_FALSE(found[2]);

    // A value that is not an object is checked and kept out.
    for (const std::string_view other : {"[{\"type\":1}]", " \"type\" ", "7"}) {
        std::optional<json::Value> none[3];
        const auto not_object = json::read_top_members(other, {}, names, none);
        ASSERT_TRUE(not_object) << other;
        EXPECT_FALSE(*not_object) << other;
        EXPECT_FALSE(none[0]) << other;
    }
}

TEST(JsonReader, KeepsTheNestingLimitWhenOnlySomeMembersAreKept) {
    const std::string_view names[] = {"a"};
    for (const std::size_t levels : {127u, 128u}) {
        const std::string text = "{\"b\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
        std::optional<json::Value> found[1];
        const auto read = json::read_top_members(text, {}, names, found);
        const auto parsed = json::parse(text);
        ASSERT_EQ(read.has_value(), parsed.has_value()) << levels;
        EXPECT_EQ(read.has_value(), levels == 127u);
        if (!read) {
            EXPECT_EQ(read.error().text(), parsed.error().text());
        }
    }
}

TEST(JsonReader, AllowsOnlyWhiteSpaceAfterTheValue) {
    EXPECT_TRUE(json::parse(" {} \t\r\n"));
    EXPECT_FALSE(json::parse("{}\f"));
}

}  // namespace
