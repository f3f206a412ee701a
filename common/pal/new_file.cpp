#include "new_file.hpp"

namespace pal {

std::expected<void, std::error_code> write_new_file_no_replace(const std::filesystem::path& temporary,
                                                               std::string_view bytes,
                                                               const std::filesystem::path& target) {
    auto file = NewFileWriter::create(temporary);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->append(bytes); !written) return written;
    return file->publish(target);
}

}  // namespace pal
