#include "../data_dir.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace pal {
namespace {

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

}  // namespace pal
