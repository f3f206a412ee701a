#include "../new_file.hpp"

#include <fcntl.h>
#include <stdio.h>

#include "../atomic_file.hpp"
#include "fresh_file.hpp"

namespace pal {

std::expected<void, std::error_code> write_new_file_no_replace(const std::filesystem::path& temporary,
                                                               std::string_view bytes,
                                                               const std::filesystem::path& target) {
    auto file = posix::create_fresh_file(temporary, shared_read_mode);
    if (!file) return std::unexpected(file.error());
    if (auto written = posix::write_all_synced(file->get(), bytes); !written) return written;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(posix::last_error());
    }
    return {};
}

}  // namespace pal
