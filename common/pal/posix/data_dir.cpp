#include "../data_dir.hpp"

#include <cstdlib>

namespace pal {

std::filesystem::path data_dir() {
    const char* base = std::getenv("ProgramData");
    std::filesystem::path root = (base != nullptr && *base != '\0') ? base : "/var/lib";
    return root / "Velbrook";
}

}  // namespace pal
