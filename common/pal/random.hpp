#pragma once
// Bytes from the operating system's random-number source.

#include <span>

namespace pal {

void fill_random(std::span<unsigned char> bytes);

}  // namespace pal
