/*
 * Takes the parent of app_local_file's path and turns its error text into nullopt.
 */
#include "core/app_data_folder.hpp"

#include "core/app_local_file.hpp"

namespace shell {

std::optional<std::filesystem::path> app_data_folder() {
    auto folder = app_local_file("");
    if (!folder) return std::nullopt;
    return folder->parent_path();
}

}  // namespace shell
