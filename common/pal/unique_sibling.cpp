#include "unique_sibling.hpp"

#include <array>
#include <string>

#include "random.hpp"

namespace pal {

std::filesystem::path unique_sibling(const std::filesystem::path& target) {
    constexpr char hex[] = "0123456789abcdef";
    std::array<unsigned char, 8> random{};
    fill_random(random);
    std::string suffix = ".";
    for (const unsigned char byte : random) {
        suffix += hex[byte >> 4];
        suffix += hex[byte & 0xF];
    }
    // Joined as native paths, so a name outside ASCII stays whole on Windows.
    std::filesystem::path name = ".";
    name += target.filename();
    name += suffix + ".tmp";
    return target.parent_path() / name;
}

}  // namespace pal
