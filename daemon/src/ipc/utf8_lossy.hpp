#pragma once

#include <string>

namespace vb {

// The bytes as UTF-8 text: each maximal ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string bytes);

}  // namespace vb
