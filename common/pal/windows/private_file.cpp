#include "../private_file.hpp"

#include "access_rules.hpp"
#include "fresh_file.hpp"

namespace pal {

std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path) {
    auto secret = windows::descriptor_of(windows::secret_file_rules);
    if (!secret) return std::unexpected(secret.error());
    auto file = windows::create_fresh_file(path, secret->get());
    if (!file) return std::unexpected(file.error());
    return file->close();
}

}  // namespace pal
