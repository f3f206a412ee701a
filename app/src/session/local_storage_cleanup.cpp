#include "session/local_storage_cleanup.hpp"

#include <fstream>
#include <system_error>

#include "app_config.hpp"
#include "core/app_local_file.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

bool metadata_readable(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

}  // namespace

void remove_legacy_local_storage() {
    const auto pending = app_local_file("secure-session-cleanup-pending");
    if (!pending || !metadata_readable(*pending)) return;
    const auto storage = app_local_file(webview_local_storage_folder);
    if (!storage) return;
    if (metadata_readable(*storage)) {
        std::error_code error;
        fs::remove_all(*storage, error);
        if (error) return;  // tried again at the next start
    }
    std::error_code ignored;
    fs::remove(*pending, ignored);
    if (const auto done = app_local_file("secure-session-cleanup-done")) {
        std::ofstream(*done, std::ios::binary | std::ios::trunc) << "done";
    }
}

}  // namespace shell
