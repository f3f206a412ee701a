#include "state/file_text.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "text/unicode.hpp"

namespace vb {

std::expected<std::string, FileReadError> read_utf8_file(const std::filesystem::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file) return std::unexpected(errno == ENOENT ? FileReadError::missing : FileReadError::unreadable);
    std::string text;
    char buffer[16384];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) return std::unexpected(FileReadError::unreadable);
    if (!text::is_valid_utf8(text)) return std::unexpected(FileReadError::not_utf8);
    return text;
}

}  // namespace vb
