// The managed hosts section in a scratch hosts file under Wine: the file's
// encodings, a read-only file cleared through attrib, and the DNS flush.
#include "hosts/hosts_block.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_env.hpp"

namespace vb {
namespace {

using test::RecordedRun;

const std::string header = "# Velbrook \u2014 DO NOT EDIT THIS SECTION\n";

std::string section(const std::vector<std::string>& hosts) {
    std::string text = header;
    for (const auto& host : hosts) text += "0.0.0.0 " + host + "\n";
    return text + "# End Velbrook\n";
}

bool read_only(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

TEST(WindowsHostsBlock, ReadOnlyFilesInEveryEncodingGetTheSectionInUtf8) {
    struct Case {
        std::string name;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases{
        {"UTF-16 little-endian with CRLF", std::string("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0", 14),
         "a\r\nb\n" + section({"oanda.com"})},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0a\0\r\0\n", 8), "a\n" + section({"oanda.com"})},
        {"UTF-8 with CRLF and an old section", "a\r\n" + section({"x.com"}) + "b\r\n",
         "a\nb\n" + section({"oanda.com"})},
    };
    for (const auto& c : cases) {
        test::ToolEnv env("win-hosts-block");
        test::write_all(env.hosts_file(), c.before);
        ASSERT_TRUE(::SetFileAttributesW(env.hosts_file().c_str(), FILE_ATTRIBUTE_READONLY)) << c.name;
        const auto written = reconcile_access_hosts({"oanda"});
        ASSERT_TRUE(written) << c.name << ": " << written.error();
        EXPECT_EQ(test::read_all(env.hosts_file()), c.after) << c.name;
        EXPECT_FALSE(read_only(env.hosts_file())) << c.name;
        EXPECT_EQ(env.runs(), (std::vector<RecordedRun>{{"attrib", {"-R", env.hosts_file().string()}},
                                                    {"ipconfig", {"/flushdns"}}}))
            << c.name;
        EXPECT_EQ(read_hosts_file(), c.after) << c.name;
    }
}

TEST(WindowsHostsBlock, ALinkAtTheHostsPathKeepsPointingAtTheRewrittenFile) {
    test::ToolEnv env("win-hosts-link");
    const auto target = env.path("real-hosts");
    test::write_all(target, "a\r\n");
    ::CreateSymbolicLinkW(env.hosts_file().c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(env.hosts_file(), ec))) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    ASSERT_TRUE(reconcile_access_hosts({"oanda"}));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(env.hosts_file(), ec)));
    EXPECT_EQ(test::read_all(target), "a\n" + section({"oanda.com"}));
}

}  // namespace
}  // namespace vb
