#include "../credential_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../atomic_file.hpp"

namespace fs = std::filesystem;

namespace pal {
namespace {

std::unexpected<std::error_code> fail(int error) { return std::unexpected(std::error_code(error, std::generic_category())); }

std::optional<fs::path> store_dir() {
    if (const char* dir = std::getenv("VELBROOK_CREDENTIAL_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return fs::path(data) / "velbrook" / "credentials";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".local" / "share" / "velbrook" / "credentials";
    }
    return std::nullopt;
}

// Target names become file names, so nothing in them may leave the folder.
std::expected<fs::path, std::error_code> credential_path(std::string_view target) {
    if (target.empty() || target == "." || target == ".." || target.find('/') != std::string_view::npos ||
        target.find('\0') != std::string_view::npos) {
        return fail(EINVAL);
    }
    auto dir = store_dir();
    if (!dir) return fail(ENOENT);
    return *dir / std::string(target);
}

}  // namespace

std::expected<std::optional<std::string>, std::error_code> read_credential(std::string_view target) {
    auto path = credential_path(target);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    if (!fs::exists(*path, ec)) {
        if (ec) return std::unexpected(ec);
        return std::optional<std::string>{};
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) return fail(EACCES);
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad()) return fail(EIO);
    return std::optional<std::string>{content.str()};
}

std::expected<void, std::error_code> write_credential(std::string_view target, std::string_view secret) {
    auto path = credential_path(target);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(ec);
    if (::chmod(path->parent_path().c_str(), 0700) != 0) return fail(errno);
    return write_file_atomic(*path, secret, owner_only_mode);
}

std::expected<void, std::error_code> delete_credential(std::string_view target) {
    auto path = credential_path(target);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

}  // namespace pal
