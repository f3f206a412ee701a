#include "../installed_app.hpp"

#include "../process.hpp"

namespace pal {

std::optional<std::filesystem::path> installed_app_executable() {
    const auto self = current_executable();
    if (!self) return std::nullopt;
    return self->parent_path() / "Velbrook";
}

std::optional<InstalledFolderRefusal> installed_folder_refusal() { return std::nullopt; }

}  // namespace pal
