#pragma once

#include <string_view>

namespace shell {

// Whether `url` is the one accepted protection page address:
// https://<maker's domain>/protection-active, no port other than 443, no user
// or password, no query, and either no fragment or "release_at=" and digits.
// Read as a web address parser reads it (scheme and host in any case, the
// default port dropped); anything unusual is refused.
bool is_protection_page_url(std::string_view url);

}  // namespace shell
