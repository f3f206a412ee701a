#include "../data_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace pal {
namespace {

constexpr mode_t folder_mode = 0755;
constexpr mode_t written_by_others = S_IWGRP | S_IWOTH;

std::unexpected<std::error_code> last_error() { return std::unexpected(std::error_code(errno, std::generic_category())); }

}  // namespace

// Built as one text: the status asks for it on every request.
std::filesystem::path data_dir() {
    const char* base = std::getenv("ProgramData");
    std::string dir = (base != nullptr && *base != '\0') ? base : "/var/lib";
    if (!dir.ends_with('/')) dir += '/';
    dir += "Velbrook";
    return std::filesystem::path(std::move(dir));
}

void set_program_data(const std::filesystem::path& program_data) { ::setenv("ProgramData", program_data.c_str(), 1); }

std::expected<DataDirState, std::error_code> prepare_data_dir() {
    const std::filesystem::path dir = data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    if (::mkdir(dir.c_str(), folder_mode) == 0) {
        if (::chmod(dir.c_str(), folder_mode) != 0) return last_error();  // whatever the umask took away
        return DataDirState::created;
    }
    if (errno != EEXIST) return last_error();

    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return last_error();
    if (!S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    bool repaired = false;
    // Another account's folder stays writable by that account: take it over
    // where the process may (as the machine's administrator).
    if (info.st_uid != ::geteuid() && ::chown(dir.c_str(), ::geteuid(), static_cast<gid_t>(-1)) == 0) repaired = true;
    if ((info.st_mode & written_by_others) != 0) {
        if (::chmod(dir.c_str(), info.st_mode & 07777 & ~written_by_others) != 0) return last_error();
        repaired = true;
    }
    return repaired ? DataDirState::repaired : DataDirState::ready;
}

}  // namespace pal
