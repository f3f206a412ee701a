#pragma once
// Reading a store's whole file as UTF-8 text.

#include <expected>
#include <filesystem>
#include <string>

namespace vb {

enum class FileReadError {
    missing,     // no file at the path
    unreadable,  // there, but opening or reading it failed
    not_utf8,    // read, but the bytes are not valid UTF-8
};

std::expected<std::string, FileReadError> read_utf8_file(const std::filesystem::path& path);

}  // namespace vb
