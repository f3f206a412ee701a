#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace shell {

// Hands an absolute http: or https: address to the default browser and does
// not wait for it. Anything else is refused with "open browser: " and a
// reason, and no process is started; so is a failed start.
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace shell
