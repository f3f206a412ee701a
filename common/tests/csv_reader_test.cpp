#include "csv/reader.hpp"

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReader, ReadsRecords) {
    struct Case {
        const char* name;
        std::string_view text;
        Rows rows;
    };
    const Case cases[] = {
        {"LF", "a,b\n1,2\n3,4\n", {{"1", "2"}, {"3", "4"}}},
        {"CR", "a,b\r1,2\r3,4", {{"1", "2"}, {"3", "4"}}},
        {"CR LF", "a,b\r\n1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},
        {"quotes, doubled quotes, commas and line breaks inside", "a,b\n\"x,\"\"y\"\"\",\"line\r\nbreak\"\n",
         {{"x,\"y\"", "line\r\nbreak"}}},
        {"fields kept as written", "a,b\n 1,\t2 \n", {{" 1", "\t2 "}}},
        {"empty fields", "a,b\n,\n", {{"", ""}}},
        {"empty lines skipped", "a,b\n\n1,2\n\r\n", {{"1", "2"}}},
        {"header only", "a,b\n", {}},
    };
    for (const auto& c : cases) {
        const auto table = csv::read(c.text);
        ASSERT_TRUE(table.has_value()) << c.name << ": " << table.error();
        EXPECT_EQ(table->header, (std::vector<std::string>{"a", "b"})) << c.name;
        EXPECT_EQ(table->rows, c.rows) << c.name;
    }
}

TEST(CsvReader, FirstErrorFailsTheText) {
    const std::pair<std::string_view, const char*> table[] = {
        {"a,b\n1,2\n1,2,3\n", "record 3: 3 fields, the header row has 2"},
        {"a,b\n1\n", "record 2: 1 fields, the header row has 2"},
        {"a,b\n\"1,2\n", "record 2: quoted field not closed"},
        {"a,b\n\"1\"x,2\n", "record 2: unexpected character after a closing quote"},
        {"", "no header row"},
    };
    for (const auto& [text, error] : table) {
        const auto result = csv::read(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error(), error);
    }
}

TEST(CsvReader, ColumnsByName) {
    const auto table = csv::read("x,_qty,B/S\n1,2,Buy\n").value();
    EXPECT_EQ(table.column("B/S"), 2u);
    EXPECT_EQ(table.column("_qty"), 1u);
    EXPECT_FALSE(table.column("Contract").has_value());
}

}  // namespace
