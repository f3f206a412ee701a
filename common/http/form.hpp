#pragma once
// Query values in the form encoding.

#include <string>
#include <string_view>

namespace http {

// application/x-www-form-urlencoded: letters, digits and `*-._` kept, a blank
// as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view text);

}  // namespace http
