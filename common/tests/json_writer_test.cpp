#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

TEST(JsonWriter, FormatsFloatsShortestWithDecimalPoint) {
    EXPECT_EQ(json::format_double(500.0), "500.0");
    EXPECT_EQ(json::format_double(-500.0), "-500.0");
    EXPECT_EQ(json::format_double(0.1), "0.1");
    EXPECT_EQ(json::format_double(0.0), "0.0");
    EXPECT_EQ(json::format_double(123.456), "123.456");
    for (double d : {1e300, 5e-324, 0.30000000000000004, 1e21, 123456789012345680.0}) {
        auto back = json::parse(json::format_double(d));
        ASSERT_TRUE(back) << json::format_double(d);
        EXPECT_EQ(back->as_number(), d);
    }
}

TEST(JsonWriter, WritesNonFiniteAsNull) {
    json::Array a{json::Value{std::numeric_limits<double>::infinity()}, json::Value{std::nan("")}};
    EXPECT_EQ(json::write(json::Value{a}, json::Layout::compact, json::KeyOrder::as_held), "[null,null]");
}

TEST(JsonWriter, EscapesStrings) {
    EXPECT_EQ(json::quote("a\"b\\c\n\x01/\xC3\xA9"), "\"a\\\"b\\\\c\\n\\u0001/\xC3\xA9\"");
    // Escapes at either end, side by side, alone, and none at all.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", R"("")"},
        {"\"", R"("\"")"},
        {"\n\t\\x\r\f\b", R"("\n\t\\x\r\f\b")"},
        {std::string_view("\0a\x1f", 3), R"("\u0000a\u001f")"},
        {"plain text \x7f", "\"plain text \x7f\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(json::quote(text), quoted) << quoted;
}

json::Value sample() {
    json::Value v{json::Object{}};
    v.set("b", json::Value{json::Array{}});
    v.set("a", json::Value{json::Array{json::Value{1}, json::Value{json::Object{}}}});
    v.set("C", json::Value{"x"});
    return v;
}

TEST(JsonWriter, CompactKeepsHeldOrderOrSortsByBytes) {
    EXPECT_EQ(json::write(sample(), json::Layout::compact, json::KeyOrder::as_held), R"({"b":[],"a":[1,{}],"C":"x"})");
    EXPECT_EQ(json::write(sample(), json::Layout::compact, json::KeyOrder::ascending), R"({"C":"x","a":[1,{}],"b":[]})");
}

TEST(JsonWriter, IndentsTwoSpacesWithoutFinalNewline) {
    EXPECT_EQ(json::write(sample(), json::Layout::indented, json::KeyOrder::as_held),
              "{\n  \"b\": [],\n  \"a\": [\n    1,\n    {}\n  ],\n  \"C\": \"x\"\n}");
}

}  // namespace
