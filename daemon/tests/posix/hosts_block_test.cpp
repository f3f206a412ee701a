#include "hosts/hosts_block.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "layer_env.hpp"

namespace vb {
namespace {

using test::LayerEnv;
using test::RecordedRun;

const std::string header = "# Velbrook \u2014 DO NOT EDIT THIS SECTION\n";
const std::string end = "# End Velbrook\n";

std::string section(std::string_view address, const std::vector<std::string>& hosts) {
    std::string text = header;
    for (const auto& host : hosts) text += std::string(address) + " " + host + "\n";
    return text + end;
}

const std::vector<std::string> tradovate{"tradovate.com", "trader.tradovate.com", "www.tradovate.com",
                                         "live.tradovate.com", "demo.tradovate.com"};

class HostsBlock : public ::testing::Test {
protected:
    void SetUp() override { set_detector_listening(false); }
    void TearDown() override { set_detector_listening(false); }

    void write_hosts(std::string_view bytes) { test::write_all(env.hosts_file(), bytes); }
    std::string hosts() const { return test::read_all(env.hosts_file()); }
    RecordedRun flush() const { return {"ipconfig", {"/flushdns"}}; }
    RecordedRun attrib() const { return {"attrib", {"-R", env.hosts_file().string()}}; }

    LayerEnv env{"hosts-block"};
};

TEST_F(HostsBlock, AccessLocksRewriteTheSectionAndKeepUserLines) {
    struct Case {
        std::string name;
        std::string before;
        std::vector<std::string> keys;
        std::string after;
        bool written = true;  // a text left as it was is not written, nor the DNS cache flushed
    };
    const std::vector<Case> cases{
        {"CRLF file with a section: kept lines end with LF", "127.0.0.1 localhost\r\n" + section("0.0.0.0", {"x.com"}) +
                                                                 "10.0.0.2 nas\r\n",
         {"alpaca"}, "127.0.0.1 localhost\n10.0.0.2 nas\n" + section("0.0.0.0", {"alpaca.markets"})},
        {"file without a section keeps its line ends", "a\r\nb\r\n\r\n", {"alpaca"},
         "a\r\nb\n" + section("0.0.0.0", {"alpaca.markets"})},
        {"empty file", "", {"alpaca"}, "\n" + section("0.0.0.0", {"alpaca.markets"})},
        {"shared domain listed once, unknown key adds nothing, sorted", "", {"webull_canada", "nope", "webull"},
         "\n" + section("0.0.0.0", {"app.webull.com", "webull.ca", "webull.com", "www.webull.com"})},
        {"no keys removes the section", "a\n" + section("0.0.0.0", {"alpaca.markets"}) + "b\r\n", {}, "a\nb\n"},
        {"no keys and no section leaves the text", "a\r\nb", {}, "a\r\nb", false},
        {"the same section again leaves the text", "a\n" + section("0.0.0.0", {"alpaca.markets"}), {"alpaca"},
         "a\n" + section("0.0.0.0", {"alpaca.markets"}), false},
        {"UTF-16 file without a section left as it is", std::string("\xFF\xFE" "a\0\r\0\n\0", 8), {},
         std::string("\xFF\xFE" "a\0\r\0\n\0", 8), false},
        {"UTF-16 file written back as UTF-8", std::string("\xFF\xFE" "a\0\r\0\n\0", 8), {"oanda"},
         "a\n" + section("0.0.0.0", {"oanda.com"})},
    };
    for (const auto& c : cases) {
        write_hosts(c.before);
        env.clear_runs();
        ASSERT_TRUE(reconcile_access_hosts(c.keys)) << c.name;
        EXPECT_EQ(hosts(), c.after) << c.name;
        const auto runs = c.written ? std::vector<RecordedRun>{attrib(), flush()} : std::vector<RecordedRun>{};
        EXPECT_EQ(env.runs(), runs) << c.name;
    }
}

TEST_F(HostsBlock, EntriesPointAtTheDetectorWhileItListens) {
    write_hosts("");
    set_detector_listening(true);
    ASSERT_TRUE(reconcile_access_hosts({"kraken"}));
    EXPECT_EQ(hosts(), "\n" + section("127.0.0.1", {"kraken.com"}));
}

TEST_F(HostsBlock, ReplacesTheFileWholeLeavingNoSibling) {
    write_hosts("a\n");
    struct stat before {};
    ASSERT_EQ(::stat(env.hosts_file().c_str(), &before), 0);
    ASSERT_TRUE(reconcile_access_hosts({"chase"}));
    struct stat after {};
    ASSERT_EQ(::stat(env.hosts_file().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_TRUE(test::temporary_files_in(env.hosts_file().parent_path()).empty());
}

TEST_F(HostsBlock, ReadFailureWritesNothing) {
    const auto written = reconcile_access_hosts({"chase"});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(env.hosts_file()));
    EXPECT_EQ(point_hosts_block().error(), "No such file or directory");
    EXPECT_FALSE(hosts_block_present());
    EXPECT_TRUE(env.runs().empty());
}

TEST_F(HostsBlock, PointAdoptsTheSectionAtTheDetector) {
    struct Case {
        std::string name;
        std::string before;
        bool found;
        std::string after;
    };
    const std::vector<Case> cases{
        {"no section: nothing written", "a\n", false, "a\n"},
        {"header without entries gets the Tradovate domains in their order", "a\n" + header + end, true,
         "a\n" + section("127.0.0.1", tradovate)},
        {"entries moved, invalid lines dropped", header + "0.0.0.0 b.com\n0.0.0.0 A.com\n# mine\n0.0.0.0 a.com\n" + end,
         true, "\n" + section("127.0.0.1", {"a.com", "b.com"})},
    };
    for (const auto& c : cases) {
        write_hosts(c.before);
        EXPECT_EQ(point_hosts_block(), c.found) << c.name;
        EXPECT_EQ(hosts(), c.after) << c.name;
    }
    EXPECT_FALSE(hosts_block_present());  // that section names no Tradovate domain

    write_hosts(header + end);
    ASSERT_TRUE(point_hosts_block());
    EXPECT_TRUE(tradovate_site_redirected("trader.tradovate.com"));
}

TEST_F(HostsBlock, PointOnAPointedSectionNeitherWritesNorFlushes) {
    const std::string pointed = "\n" + section("127.0.0.1", {"demo.tradovate.com", "live.tradovate.com",
                                                               "trader.tradovate.com", "tradovate.com",
                                                               "www.tradovate.com"});
    write_hosts(pointed);
    env.clear_runs();
    EXPECT_EQ(point_hosts_block(), true);
    EXPECT_EQ(hosts(), pointed);
    EXPECT_TRUE(env.runs().empty());
}

TEST_F(HostsBlock, PointSeedsTheAccessSetWithBrokerDomainsOnly) {
    write_hosts(header + "0.0.0.0 tradovate.com\n0.0.0.0 webull.com\n0.0.0.0 unknown.org\n" + end);
    ASSERT_TRUE(point_hosts_block());
    ASSERT_TRUE(write_hosts_block());
    EXPECT_EQ(hosts(), "\n" + section("0.0.0.0", {"webull.com"}));
}

TEST_F(HostsBlock, BlackholeMovesTheSectionToTheUnroutableAddress) {
    write_hosts("a\n" + header + "127.0.0.1 b.com\n127.0.0.1 B.com\n" + end);
    ASSERT_TRUE(point_hosts_block());
    blackhole_hosts_block();
    EXPECT_EQ(hosts(), "a\n" + section("0.0.0.0", {"b.com"}));
    EXPECT_FALSE(hosts_pointed_at_detector());
    EXPECT_FALSE(tradovate_site_redirected("tradovate.com"));

    const std::string empty = "a\n" + header + end;
    write_hosts(empty);
    env.clear_runs();
    blackhole_hosts_block();
    EXPECT_EQ(hosts(), empty);
    EXPECT_TRUE(env.runs().empty());
}

TEST_F(HostsBlock, RedirectedNeedsThePointedFlagAndTheDetectorAddress) {
    write_hosts(header + end);
    ASSERT_TRUE(point_hosts_block());
    EXPECT_TRUE(tradovate_site_redirected("trader.tradovate.com"));
    std::string text = hosts();
    text.replace(text.find("127.0.0.1 trader"), 9, "0.0.0.0");
    write_hosts(text);
    EXPECT_FALSE(tradovate_site_redirected("trader.tradovate.com"));
    EXPECT_TRUE(tradovate_site_redirected("www.tradovate.com"));
    EXPECT_TRUE(hosts_block_present());

    ASSERT_TRUE(reconcile_access_hosts({}));  // the section is gone and the flag cleared
    write_hosts("\n" + section("127.0.0.1", tradovate));
    EXPECT_FALSE(tradovate_site_redirected("www.tradovate.com"));
}

// The sites an access lock blocks go to the detector while it listens, but
// only a Tradovate site sent there is a visit that counts.
TEST_F(HostsBlock, OnlyTheTradovateSitesSentToTheDetectorCount) {
    set_detector_listening(true);
    write_hosts("127.0.0.1 localhost\n");
    ASSERT_TRUE(reconcile_access_hosts({"webull"}));
    ASSERT_TRUE(hosts_pointed_at_detector());
    EXPECT_NE(hosts().find("127.0.0.1 webull.com\n"), std::string::npos);
    EXPECT_FALSE(tradovate_site_redirected("webull.com"));
    EXPECT_FALSE(tradovate_site_redirected("tradovate.com"));  // not in the section

    // An adopted section with both: the Tradovate sites count, the other broker's do not.
    write_hosts(header + "0.0.0.0 webull.com\n0.0.0.0 tradovate.com\n0.0.0.0 trader.tradovate.com\n" + end);
    ASSERT_TRUE(point_hosts_block());
    struct Case {
        std::string host;
        bool counted;
    };
    const std::vector<Case> cases{
        {"tradovate.com", true},       {"trader.tradovate.com", true}, {"www.tradovate.com", false},  // not sent there
        {"webull.com", false},         {"localhost", false},           {"api.tradovate.com", false},
        {"TRADOVATE.COM", false},  // callers lower-case
    };
    for (const auto& c : cases) EXPECT_EQ(tradovate_site_redirected(c.host), c.counted) << c.host;

    std::string text = hosts();
    text.erase(text.find("# End Velbrook"));  // a section without its end marker sends nothing
    write_hosts(text);
    EXPECT_FALSE(tradovate_site_redirected("tradovate.com"));
    ASSERT_TRUE(reconcile_access_hosts({}));  // the access set is process-wide: later tests start without it
}

}  // namespace
}  // namespace vb
