#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace {

enum class Mode { first_mode, second_mode };

struct Inner {
    std::uint8_t small = 0;
    bool operator==(const Inner&) const = default;
};

struct Sample {
    bool on = false;
    Mode mode = Mode::first_mode;
    std::optional<std::uint32_t> count;
    std::string token;
    std::int64_t version = 7;
    std::vector<Inner> inners;
    std::map<std::string, std::vector<std::string>> tags;
};

}  // namespace

template <>
struct json::EnumNames<Mode> {
    static constexpr std::array<std::string_view, 2> names{"first_mode", "second_mode"};
};

template <>
struct json::Record<Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr auto members = std::tuple{json::required("small", &Inner::small)};
};

template <>
struct json::Record<Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr auto members = std::tuple{
        json::required("on", &Sample::on),
        json::defaulted("mode", &Sample::mode),
        json::optional("count", &Sample::count),
        json::defaulted("token", &Sample::token).also_as("tokenAlias"),
        json::defaulted("version", &Sample::version),
        json::defaulted("inners", &Sample::inners),
        json::defaulted("tags", &Sample::tags),
    };
};

namespace {

TEST(JsonRecord, MissingMembersTakeTheStructDefaults) {
    auto r = json::from_text<Sample>(R"({"on":true,"Unknown":[1,{"x":2}],"Unknown":3})");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->on);
    EXPECT_EQ(r->mode, Mode::first_mode);
    EXPECT_FALSE(r->count);
    EXPECT_EQ(r->version, 7);
}

TEST(JsonRecord, AliasIsTheSameKey) {
    auto r = json::from_text<Sample>(R"({"on":true,"tokenAlias":"t"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->token, "t");
    auto dup = json::from_text<Sample>(R"({"on":true,"tokenAlias":"t","token":"u"})");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate field `token`");
}

TEST(JsonRecord, MapKeepsTheLastOfARepeatedName) {
    auto r = json::from_text<Sample>(R"({"on":true,"tags":{"b":["1"],"a":[],"b":["2"]}})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tags.size(), 2u);
    EXPECT_EQ(r->tags.at("b"), std::vector<std::string>{"2"});
}

struct ErrorCase {
    std::string text;
    std::string error;
};

class JsonRecordErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonRecordErrors, FailTheWholeReadWithTheExactText) {
    auto r = json::from_text<Sample>(GetParam().text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonRecordErrors,
    ::testing::Values(
        ErrorCase{"{}", "missing field `on` at line 1 column 2"},
        ErrorCase{R"({"on":true,"on":true})", "duplicate field `on` at line 1 column 15"},
        ErrorCase{R"({"on":1})", "invalid type: integer `1`, expected a boolean at line 1 column 7"},
        ErrorCase{R"({"on":null})", "invalid type: null, expected a boolean at line 1 column 10"},
        ErrorCase{R"({"on":true,"count":5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 22"},
        ErrorCase{R"({"on":true,"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        ErrorCase{R"({"on":true,"count":4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        ErrorCase{R"({"on":true,"version":9223372036854775808})",
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 40"},
        ErrorCase{R"({"on":true,"mode":"First_mode"})",
                  "unknown variant `First_mode`, expected `first_mode` or `second_mode` at line 1 column 30"},
        ErrorCase{R"({"on":true,"inners":null})", "invalid type: null, expected a sequence at line 1 column 24"},
        ErrorCase{R"({"on":true,"inners":[{"small":256}]})",
                  "invalid value: integer `256`, expected u8 at line 1 column 33"},
        ErrorCase{R"({"on":true,"inners":[{}]})", "missing field `small` at line 1 column 23"},
        ErrorCase{R"({"on":true,"inners":["x"]})",
                  "invalid type: string \"x\", expected struct Inner at line 1 column 24"},
        ErrorCase{R"({"on":true,"tags":{"a":[1]}})", "invalid type: integer `1`, expected a string at line 1 column 25"},
        ErrorCase{"[]", "invalid length 0, expected struct Sample with 7 elements at line 1 column 2"},
        ErrorCase{"[true]", "invalid length 2, expected struct Sample with 7 elements at line 1 column 6"},
        ErrorCase{R"([true,"second_mode",1,"t",1,[],{},0])",
                  "invalid length 8, expected fewer elements in array at line 1 column 36"},
        ErrorCase{"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"}));

TEST(JsonRecord, ReadsThePositionalForm) {
    auto r = json::from_text<Sample>(R"([true,"second_mode",3])");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->mode, Mode::second_mode);
    EXPECT_EQ(r->count, 3u);
    EXPECT_EQ(r->version, 7);
    auto inner = json::from_text<Inner>("[]");
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().message, "invalid length 0, expected struct Inner with 1 element");
}

TEST(JsonRecord, ValueReaderAddsNoPosition) {
    auto v = json::parse(R"({"on":"yes"})");
    ASSERT_TRUE(v);
    auto r = json::from_value<Sample>(*v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid type: string \"yes\", expected a boolean");
}

TEST(JsonRecord, WritesEveryMemberInDeclaredOrder) {
    Sample s;
    s.on = true;
    s.inners = {Inner{3}};
    s.tags = {{"z", {"1"}}};
    EXPECT_EQ(json::to_text(s, json::Layout::compact),
              R"({"on":true,"mode":"first_mode","count":null,"token":"","version":7,"inners":[{"small":3}],"tags":{"z":["1"]}})");
    auto back = json::from_text<Sample>(json::to_text(s, json::Layout::indented));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->inners, s.inners);
}

}  // namespace
