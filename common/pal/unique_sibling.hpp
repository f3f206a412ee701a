#pragma once

#include <filesystem>

namespace pal {

// A name beside `target` that nothing holds yet, unlikely to be guessed:
// ".<name>.<16 hex digits>.tmp".
std::filesystem::path unique_sibling(const std::filesystem::path& target);

}  // namespace pal
