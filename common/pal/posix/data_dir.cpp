#include "../data_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pal {
namespace {

constexpr mode_t folder_mode = 0755;
constexpr mode_t written_by_others = S_IWGRP | S_IWOTH;

std::unexpected<std::error_code> last_error() { return std::unexpected(std::error_code(errno, std::generic_category())); }

std::string_view program_data_folder() {
    const char* base = std::getenv("ProgramData");
    return (base != nullptr && *base != '\0') ? base : "/var/lib";
}

constexpr std::string_view folder_name = "Velbrook";

}  // namespace

std::filesystem::path data_dir() {
    std::string dir(program_data_folder());
    if (!dir.ends_with('/')) dir += '/';
    dir += folder_name;
    return std::filesystem::path(std::move(dir));
}

bool data_dir_is(const std::filesystem::path& dir) {
    const std::string_view base = program_data_folder();
    std::string_view rest = dir.native();
    if (!rest.starts_with(base)) return false;
    rest.remove_prefix(base.size());
    if (!base.ends_with('/')) {
        if (!rest.starts_with('/')) return false;
        rest.remove_prefix(1);
    }
    return rest == folder_name;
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
