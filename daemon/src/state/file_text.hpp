#pragma once
// Reading a store's whole file as UTF-8 text, and the stamp that tells a
// change of the file without reading it.

#include <cstdint>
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

struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    bool operator==(const FileStamp&) const = default;
};

std::expected<FileStamp, FileReadError> file_stamp(const std::filesystem::path& file);

}  // namespace vb
