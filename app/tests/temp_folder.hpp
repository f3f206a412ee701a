#pragma once
// A fresh folder for one test, removed afterwards, and whole-file reads and
// writes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace shell::testing {

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes `data` as the whole file at `p`, and gives `p`.
inline std::filesystem::path write_file(const std::filesystem::path& p, std::string_view data) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    return p;
}

class TempFolder {
public:
    explicit TempFolder(std::string_view purpose)
        : path_(std::filesystem::temp_directory_path() / ("vb-" + std::string(purpose) + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace shell::testing
