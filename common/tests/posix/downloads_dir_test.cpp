#include "pal/downloads_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(DownloadsDir, Lookup) {
    const fs::path home = fs::temp_directory_path() / ("vb-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("VELBROOK_DOWNLOADS_DIR");
    struct Case {
        std::string user_dirs;  // content of ~/.config/user-dirs.dirs; empty: none
        fs::path expected;
    };
    const Case cases[] = {
        {"", home / "Downloads"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home / "Fetched"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", home / "Downloads"},
    };
    for (const auto& c : cases) {
        fs::remove(home / ".config" / "user-dirs.dirs");
        if (!c.user_dirs.empty()) std::ofstream(home / ".config" / "user-dirs.dirs") << c.user_dirs;
        EXPECT_EQ(pal::downloads_dir(), c.expected) << c.user_dirs;
    }
    ::setenv("VELBROOK_DOWNLOADS_DIR", "/tmp/override", 1);
    EXPECT_EQ(pal::downloads_dir(), fs::path("/tmp/override"));
    ::unsetenv("VELBROOK_DOWNLOADS_DIR");
    ::unsetenv("HOME");
    EXPECT_EQ(pal::downloads_dir(), std::nullopt);
    fs::remove_all(home);
}

}  // namespace
