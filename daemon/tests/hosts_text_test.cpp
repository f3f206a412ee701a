#include "hosts/hosts_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vb {
namespace {

using Hosts = std::vector<std::string>;

const std::string header = "# Velbrook \u2014 DO NOT EDIT THIS SECTION";

TEST(HostsText, DecodesByByteOrderMark) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases{
        {"utf-8 as is", "127.0.0.1 localhost\n", "127.0.0.1 localhost\n"},
        {"utf-16 little-endian, mark dropped", std::string("\xFF\xFE" "a\0\n\0", 6), "a\n"},
        {"utf-16 big-endian", std::string("\xFE\xFF\0a\0\n", 6), "a\n"},
        {"utf-16 odd last byte ignored", std::string("\xFF\xFE" "a\0b", 5), "a"},
        {"utf-16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600"},
        {"utf-16 unpaired surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), "\uFFFD" "a"},
        {"utf-16 em dash", std::string("\xFF\xFE\x14\x20", 4), "\u2014"},
        {"utf-8 invalid byte replaced", "a\xFF" "b", "a\uFFFD" "b"},
        {"utf-8 truncated sequence replaced once", "a\xE2\x80" "b", "a\uFFFD" "b"},
        {"utf-8 mark stays", "\xEF\xBB\xBF" "a", "\uFEFF" "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_hosts_bytes(c.bytes), c.text) << c.name;
}

// The text the service edits keeps every byte of a UTF-8 file, also bytes
// that do not decode; only a UTF-16 file is decoded.
TEST(HostsText, FileTextKeepsUndecodableBytesOfTheUsersLines) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases{
        {"cp1252 comment", "# caf\xE9 \x93q\x94\n", "# caf\xE9 \x93q\x94\n"},
        {"truncated sequence", "a\xE2\x80" "b", "a\xE2\x80" "b"},
        {"utf-8 mark stays", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
        {"utf-16 decoded", std::string("\xFF\xFE" "a\0\n\0", 6), "a\n"},
        {"utf-16 unpaired surrogate replaced", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), "\uFFFD" "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(hosts_file_text(c.bytes), c.text) << c.name;

    // Taking a section out and putting one in leaves those bytes as they were.
    const std::string user = "127.0.0.1 localhost\n# caf\xE9 \x80\xFF\n";
    const std::string blocked = compose_hosts_file(strip_hosts_block(user), render_hosts_block("0.0.0.0", {"a.com"}));
    EXPECT_EQ(blocked, user + header + "\n0.0.0.0 a.com\n# End Velbrook\n");
    EXPECT_EQ(parse_hosts_block(blocked), Hosts{"a.com"});
    EXPECT_EQ(strip_hosts_block(blocked), user);
}

TEST(HostsText, ParsesFirstSectionEntries) {
    struct Case {
        std::string name;
        std::string text;
        Hosts hosts;
    };
    const std::vector<Case> cases{
        {"no section", "0.0.0.0 a.com\n", {}},
        {"entries sorted and deduplicated",
         header + "\n0.0.0.0 b.com\n127.0.0.1 a.com\n0.0.0.0 b.com\n# End Velbrook\n", {"a.com", "b.com"}},
        {"CRLF line ends", header + "\r\n0.0.0.0 a.com\r\n# End Velbrook\r\n", {"a.com"}},
        {"entries commented out inside the section",
         header + "\n# 0.0.0.0 a.com\n#0.0.0.0 b.com\n0.0.0.0 c.com\n# End Velbrook\n", {"c.com"}},
        {"not entries: upper case, third field, other address, one field",
         header + "\n0.0.0.0 A.com\n0.0.0.0 a.com extra\n10.0.0.1 b.com\nc.com\n0.0.0.0 ok.com\n# End Velbrook\n",
         {"ok.com"}},
        {"blanks and tabs around and between fields", header + "\n  0.0.0.0 \t a-b.c0.com  \n# End Velbrook", {"a-b.c0.com"}},
        {"section without end marker runs to the end", "x\n" + header + "\n0.0.0.0 a.com\n0.0.0.0 b.com", {"a.com", "b.com"}},
        {"only the first section counts",
         header + "\n0.0.0.0 a.com\n# End Velbrook\n" + header + "\n0.0.0.0 b.com\n# End Velbrook\n", {"a.com"}},
        {"header with another dash and blanks around", "  # Velbrook - DO NOT EDIT THIS SECTION  \n0.0.0.0 a.com\n",
         {"a.com"}},
        {"entries outside the section ignored", "0.0.0.0 z.com\n" + header + "\n# End Velbrook\n0.0.0.0 y.com\n", {}},
        {"UTF-16 file decoded first",
         decode_hosts_bytes(std::string("\xFF\xFE", 2) + [] {
             std::string wide;
             for (char c : std::string("# Velbrook DO NOT EDIT THIS SECTION\r\n0.0.0.0 a.com\r\n# End Velbrook\r\n")) {
                 wide += c;
                 wide += '\0';
             }
             return wide;
         }()),
         {"a.com"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hosts_block(c.text), c.hosts) << c.name;
}

TEST(HostsText, StripsEverySection) {
    struct Case {
        std::string name;
        std::string text;
        std::string stripped;
    };
    const std::vector<Case> cases{
        {"no header: unchanged, line ends kept", "a\r\nb", "a\r\nb"},
        {"kept lines end with LF only", "a\r\n" + header + "\r\n0.0.0.0 x.com\r\n# End Velbrook\r\nb\r\n", "a\nb\n"},
        {"two sections removed", "a\n" + header + "\n# End Velbrook\nb\n" + header + "\n# End Velbrook\nc", "a\nb\nc\n"},
        {"no end marker removes the rest", "a\n" + header + "\n0.0.0.0 x.com\nuser line\n", "a\n"},
        {"user comment inside the section dropped", header + "\n# mine\n# End Velbrook\nz\n", "z\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_hosts_block(c.text), c.stripped) << c.name;
}

TEST(HostsText, ComposesUserTextAndSection) {
    struct Case {
        std::string name;
        std::string stripped;
        std::string file;
    };
    const std::string section = render_hosts_block("0.0.0.0", {"a.com"});
    const std::vector<Case> cases{
        {"empty remainder starts with LF", "", "\n" + header + "\n0.0.0.0 a.com\n# End Velbrook\n"},
        {"trailing white space removed, no blank line", "127.0.0.1 localhost\r\n\n  \n",
         "127.0.0.1 localhost\n" + header + "\n0.0.0.0 a.com\n# End Velbrook\n"},
        {"user's own line ends kept", "a\r\nb\r\n", "a\r\nb\n" + header + "\n0.0.0.0 a.com\n# End Velbrook\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_hosts_file(c.stripped, section), c.file) << c.name;
    EXPECT_EQ(render_hosts_block("127.0.0.1", {}), header + "\n# End Velbrook");
}

TEST(HostsText, TradovateDomainsBlockedOnlyInACompleteSection) {
    const std::string all = "0.0.0.0 tradovate.com\n127.0.0.1 trader.tradovate.com\n0.0.0.0 www.tradovate.com\n"
                            "0.0.0.0 live.tradovate.com\n0.0.0.0 demo.tradovate.com\n";
    struct Case {
        std::string name;
        std::string text;
        bool blocked;
    };
    const std::vector<Case> cases{
        {"all five, either address", header + "\n" + all + "# End Velbrook\n", true},
        {"no end marker", header + "\n" + all, false},
        {"one missing", header + "\n0.0.0.0 tradovate.com\n# End Velbrook\n", false},
        {"a later line for a host does not count", header + "\n" + all + "10.1.1.1 www.tradovate.com\n# End Velbrook\n", true},
        {"one pointed elsewhere by its first line",
         header + "\n10.1.1.1 www.tradovate.com\n" + all + "# End Velbrook\n", false},
        {"outside the section", all, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tradovate_hosts_blocked(c.text), c.blocked) << c.name;
}

TEST(HostsText, EntryAddressIsTheFirstTwoFieldLineOfTheFirstSection) {
    const std::string text = header + "\n10.9.9.9 a.com\n0.0.0.0 a.com\n0.0.0.0 B.com\n# End Velbrook\n0.0.0.0 c.com\n";
    EXPECT_EQ(block_entry_address(text, "a.com"), "10.9.9.9");
    EXPECT_EQ(block_entry_address(text, "B.com"), "0.0.0.0");
    EXPECT_EQ(block_entry_address(text, "b.com"), std::nullopt);
    EXPECT_EQ(block_entry_address(text, "c.com"), std::nullopt);
    EXPECT_TRUE(has_block_header(text));
    EXPECT_FALSE(has_block_header("# End Velbrook\n"));
}

}  // namespace
}  // namespace vb
