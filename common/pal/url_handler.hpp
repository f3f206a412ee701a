#pragma once
// The desktop's handler of web addresses (the default browser).

#include <expected>
#include <string_view>
#include <system_error>

namespace pal {

// Starts the URL handler for `url` (Linux: `xdg-open` found on PATH, the URL
// as its one argument, no shell) and returns without waiting for it. The
// error is the start failure.
std::expected<void, std::error_code> start_url_handler(std::string_view url);

}  // namespace pal
