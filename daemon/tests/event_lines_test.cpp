/*
 * Covers the two steps that turn a streamed response into events: a splitter gathers chunks into
 * complete lines, and `event_kind` reads the kind from one such line. The splitter keeps the
 * unfinished tail between pushes, so the order of the pushes matters, and each line is handed out
 * with its line end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "events/event_lines.hpp"

namespace vb {
namespace {

// Empty text and no value differ: "{}" is an event without a kind, while a comment, another field
// or malformed data is no event at all. The field name must match exactly, and a repeated "kind"
// is refused rather than resolved.
TEST(EventLines, EventKindOfOneLine) {
    struct Case {
        std::string line;
        std::optional<std::string> kind;
    };
    const std::vector<Case> cases = {
        {"data: {\"kind\":\"lock\"}\n", "lock"},
        {"data:{\"kind\":\"lock\"}\n", "lock"},
        {"data: {\"kind\":\"lock\"}\r\n", "lock"},
        {"data: {\"kind\":\"lock\"} \t\u00a0\n", "lock"},
        {"data: {\"kind\":\"Rules\",\"id\":3}\n", "Rules"},
        {"data: {}\n", ""},
        {"data: \n", std::nullopt},
        {"data:\n", std::nullopt},
        {"Data: {\"kind\":\"lock\"}\n", std::nullopt},
        {" data: {\"kind\":\"lock\"}\n", std::nullopt},
        {": keep-alive\n", std::nullopt},
        {"event: lock\n", std::nullopt},
        {"\n", std::nullopt},
        {"data: {\"kind\":\"lock\",\"kind\":\"rules\"}\n", std::nullopt},
        {"data: {\"kind\":3}\n", std::nullopt},
        {"data: {\"kind\":\"lock\"} x\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(event_kind(c.line), c.kind) << c.line;
}

TEST(EventLines, SplitsChunksIntoCompleteLines) {
    EventLineSplitter splitter(64);
    auto first = splitter.push("data: {\"kind\":");
    EXPECT_TRUE(first.lines.empty());
    // This chunk finishes the held text, brings two more lines, one of them blank, and leaves ":
    // x" for the next push.
    auto second = splitter.push("\"lock\"}\ndata: {}\n\n: x");
    EXPECT_EQ(second.lines, (std::vector<std::string>{"data: {\"kind\":\"lock\"}\n", "data: {}\n", "\n"}));
    auto third = splitter.push("\n");
    EXPECT_EQ(third.lines, (std::vector<std::string>{": x\n"}));
    EXPECT_FALSE(third.overflow);
}

TEST(EventLines, EachChunkDecodesByItself) {
    EventLineSplitter splitter(64);
    // "é" split between two chunks: each half becomes a replacement character.
    splitter.push("data: \xC3");
    auto split = splitter.push("\xA9\n");
    EXPECT_EQ(split.lines, (std::vector<std::string>{"data: \uFFFD\uFFFD\n"}));
}

TEST(EventLines, AnUnfinishedLineMayNotOutgrowTheLimit) {
    EventLineSplitter splitter(8);
    auto fits = splitter.push("12345678");
    EXPECT_FALSE(fits.overflow);
    auto grown = splitter.push("data: {}\n9");
    EXPECT_EQ(grown.lines, (std::vector<std::string>{"12345678data: {}\n"}));
    EXPECT_FALSE(grown.overflow) << "a complete line is handed out whatever its length";
    // The limit concerns what is held back: the "9" left over plus these eight makes nine, past
    // the limit of 8.
    auto over = splitter.push("12345678");
    EXPECT_TRUE(over.overflow);
}

}  // namespace
}  // namespace vb
