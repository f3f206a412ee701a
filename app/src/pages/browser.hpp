#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace shell {

// Hands an absolute http: or https: address, a mailto: link of a bare mail
// address or a tel: link of a phone number to the system's URL handler and
// does not wait for it. Anything else is refused with "open browser: " and a
// reason, and no process is started; so is a failed start.
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace shell
