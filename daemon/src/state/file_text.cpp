#include "state/file_text.hpp"

#include <system_error>
#include <utility>

#include "pal/read_file.hpp"
#include "text/unicode.hpp"

namespace vb {

std::expected<std::string, FileReadError> read_utf8_file(const std::filesystem::path& path) {
    auto text = pal::read_whole_file(path);
    if (!text) {
        return std::unexpected(text.error() == std::errc::no_such_file_or_directory ? FileReadError::missing
                                                                                     : FileReadError::unreadable);
    }
    if (!text::is_valid_utf8(*text)) return std::unexpected(FileReadError::not_utf8);
    return std::move(*text);
}

std::expected<FileStamp, FileReadError> file_stamp(const std::filesystem::path& file) {
    std::error_code ec;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(file, ec);
    if (!ec) stamp.written = std::filesystem::last_write_time(file, ec);
    if (!ec) return stamp;
    return std::unexpected(ec == std::errc::no_such_file_or_directory ? FileReadError::missing
                                                                      : FileReadError::unreadable);
}

std::expected<void, std::error_code> replace_file_if_changed(const std::filesystem::path& file, std::string_view text,
                                                             std::filesystem::perms mode) {
    // A link in the file's place is replaced, whatever it leads to.
    std::error_code unknown;
    if (!std::filesystem::is_symlink(file, unknown) && !unknown) {
        if (const auto held = pal::read_whole_file(file); held && *held == text) return {};
    }
    return pal::write_file_atomic(file, text, mode);
}

}  // namespace vb
