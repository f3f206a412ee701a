#include "state/file_text.hpp"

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

}  // namespace vb
