#pragma once

#include <string_view>

namespace shell {

// The maker's web domain: the only host of the protection page.
inline constexpr std::string_view maker_web_domain = "velbrook.com";

}  // namespace shell
