#include "service/data_dir_claim.hpp"

#include <system_error>

#include <fmt/core.h>

#include "pal/data_tree.hpp"
#include "service/data_tree_plan.hpp"

namespace vb {

std::expected<void, std::string> claim_data_dir(const std::filesystem::path& dir) {
    const auto failed = [&dir](const std::error_code& ec) {
        return std::unexpected(fmt::format("[daemon] data folder {}: {}", dir.string(), ec.message()));
    };
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return failed(ec);
    auto found = pal::inspect_folder(dir);
    if (!found) return failed(found.error());
    switch (folder_action(*found)) {
    case FolderAction::keep:
        return {};
    case FolderAction::create:
        if (auto made = pal::create_protected_folder(dir); !made) return failed(made.error());
        return {};
    case FolderAction::move_aside_and_create:
        break;
    }
    return std::unexpected(fmt::format(
        "[daemon] data folder {} was not made by the installation and may be changed by other accounts; it is not "
        "used. Install Velbrook again as an administrator: the installation moves it aside.",
        dir.string()));
}

}  // namespace vb
