#pragma once
// Reading a store's whole file as UTF-8 text, the stamp that tells a change
// of the file without reading it, and replacing a store's file when its text
// changed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "pal/atomic_file.hpp"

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

// Replaces the file whole (pal::write_file_atomic) unless it holds exactly
// `text` already. The periodic tasks save their stores on every pass: a pass
// that changed nothing then costs a read instead of a write, a flush and a
// rename, and leaves the file's stamp as it was for the readers that trust
// it. A file that cannot be read, and a link in its place, are written.
// The service's records are its own alone unless `mode` says otherwise: no
// user can then hold one open and keep it from being replaced.
std::expected<void, std::error_code> replace_file_if_changed(const std::filesystem::path& file, std::string_view text,
                                                             std::filesystem::perms mode = pal::owner_only_mode);

}  // namespace vb
