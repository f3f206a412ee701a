#pragma once
// Publishing a new file under a name that nothing may hold yet.

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace pal {

// A file created under a temporary name (failing when any entry, a link
// included, is there) and written piece by piece, so that a large file never
// needs to be held in memory whole.
class NewFileWriter {
public:
    static std::expected<NewFileWriter, std::error_code> create(const std::filesystem::path& temporary);
    NewFileWriter(NewFileWriter&&) noexcept;
    NewFileWriter& operator=(NewFileWriter&&) noexcept;
    ~NewFileWriter();

    std::expected<void, std::error_code> append(std::string_view bytes);

    // Flushes the file to disk and, with the file still open, renames it to
    // `target` unless an entry already exists there (then
    // std::errc::file_exists); then closes it. The first failing step's error
    // is returned; removing the temporary file is the caller's.
    std::expected<void, std::error_code> publish(const std::filesystem::path& target);

private:
    struct Open;
    explicit NewFileWriter(std::unique_ptr<Open> open);
    std::unique_ptr<Open> open_;
};

// `NewFileWriter` with all of `bytes` at once.
std::expected<void, std::error_code> write_new_file_no_replace(const std::filesystem::path& temporary,
                                                               std::string_view bytes,
                                                               const std::filesystem::path& target);

// Renames `from` to `to` unless an entry already exists there (then
// std::errc::file_exists).
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

}  // namespace pal
