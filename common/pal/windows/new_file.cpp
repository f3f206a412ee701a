#include "../new_file.hpp"

#include "fresh_file.hpp"
#include "win_error.hpp"

namespace pal {

struct NewFileWriter::Open {
    windows::FileHandle file;
    std::filesystem::path temporary;
};

NewFileWriter::NewFileWriter(std::unique_ptr<Open> open) : open_(std::move(open)) {}
NewFileWriter::NewFileWriter(NewFileWriter&&) noexcept = default;
NewFileWriter& NewFileWriter::operator=(NewFileWriter&&) noexcept = default;
NewFileWriter::~NewFileWriter() = default;

std::expected<NewFileWriter, std::error_code> NewFileWriter::create(const std::filesystem::path& temporary) {
    auto file = windows::create_fresh_file(temporary);
    if (!file) return std::unexpected(file.error());
    return NewFileWriter(std::make_unique<Open>(Open{std::move(*file), temporary}));
}

std::expected<void, std::error_code> NewFileWriter::append(std::string_view bytes) {
    return windows::write_all(open_->file.get(), bytes);
}

std::expected<void, std::error_code> NewFileWriter::publish(const std::filesystem::path& target) {
    if (!::FlushFileBuffers(open_->file.get())) return std::unexpected(windows::last_error());
    // Renamed through the open handle, without replacing: an entry at the
    // target makes it fail.
    const std::wstring to = std::filesystem::absolute(target).native();
    std::string buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t), '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    to.copy(rename->FileName, to.size());
    if (!::SetFileInformationByHandle(open_->file.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
        return std::unexpected(windows::last_error());
    }
    return open_->file.close();
}

std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an entry at `to` makes the move fail.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::unexpected(windows::last_error());
    return {};
}

}  // namespace pal
