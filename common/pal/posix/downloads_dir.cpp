#include "../downloads_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace pal {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path, as xdg-user-dirs
// writes it; none when the file does not name it.
std::optional<fs::path> xdg_download_dir(const fs::path& home) {
    const auto config = environment("XDG_CONFIG_HOME");
    std::ifstream in((config ? fs::path(*config) : home / ".config") / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    while (std::getline(in, line)) {
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (value.starts_with("/")) return fs::path(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> downloads_dir() {
    if (auto dir = environment("VELBROOK_DOWNLOADS_DIR")) return fs::path(*dir);
    const auto home = environment("HOME");
    if (!home) return std::nullopt;
    if (auto dir = xdg_download_dir(*home)) return dir;
    return fs::path(*home) / "Downloads";
}

}  // namespace pal
