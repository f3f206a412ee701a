#include "pal/hosts_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "layer_env.hpp"

namespace vb {
namespace {

ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(HostsFile, ReplacedThroughASiblingRename) {
    test::LayerEnv env("hosts-file-rename");
    test::write_all(env.hosts_file(), "old content that is longer\n");
    const ino_t before = inode_of(env.hosts_file());
    ASSERT_TRUE(pal::replace_hosts_file("new\n"));
    EXPECT_EQ(test::read_all(env.hosts_file()), "new\n");
    EXPECT_NE(inode_of(env.hosts_file()), before);
    EXPECT_TRUE(test::temporary_files_in(env.hosts_file().parent_path()).empty());
}

TEST(HostsFile, ALinkKeepsPointingAtTheRewrittenFileWithItsMode) {
    test::LayerEnv env("hosts-file-link");
    const auto real = env.path("etc-hosts");
    test::write_all(real, "old\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::remove(env.hosts_file());
    std::filesystem::create_symlink(real, env.hosts_file());
    ASSERT_TRUE(pal::replace_hosts_file("new\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(env.hosts_file()));
    EXPECT_EQ(test::read_all(real), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A folder the writer may not change (the service account's view of a
// protected folder) refuses the sibling: the file is rewritten in place.
TEST(HostsFile, RewrittenInPlaceWhereTheFolderRefusesTheSibling) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writer as another user";
    test::LayerEnv env("hosts-file-in-place");
    const auto folder = env.path("etc");
    std::filesystem::create_directories(folder);
    const auto hosts = folder / "hosts";
    test::write_all(hosts, "old content that is longer\n");
    ::chmod(folder.c_str(), 0755);
    ::chmod(hosts.c_str(), 0666);
    ::setenv("VELBROOK_HOSTS_FILE", hosts.c_str(), 1);
    const ino_t before = inode_of(hosts);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(pal::replace_hosts_file("new\n") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::read_all(hosts), "new\n");
    EXPECT_EQ(inode_of(hosts), before);
    EXPECT_TRUE(test::temporary_files_in(folder).empty());
}

}  // namespace
}  // namespace vb
