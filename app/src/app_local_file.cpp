#include "app_local_file.hpp"

#include <cstdlib>

namespace shell {

std::expected<std::filesystem::path, std::string> app_local_file(std::string_view name) {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr) return std::unexpected("environment variable not found");
    return std::filesystem::path(local) / "com.velbrook.app" / std::string(name);
}

}  // namespace shell
