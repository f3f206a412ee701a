#pragma once

#include <string_view>

namespace shell {

// The running application's version, as the release manifest is compared
// with it and the front end is told of it.
inline constexpr std::string_view app_version = "0.2.50";

}  // namespace shell
