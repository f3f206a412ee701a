#include "../private_file.hpp"

#include "../atomic_file.hpp"
#include "fresh_file.hpp"

namespace pal {

std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path) {
    auto file = posix::create_fresh_file(path, owner_only_mode);
    if (!file) return std::unexpected(file.error());
    return file->close();
}

}  // namespace pal
