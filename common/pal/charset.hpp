#pragma once
// Text in a legacy character set, as a web server may label a body.

#include <optional>
#include <string>
#include <string_view>

namespace pal {

// The bytes decoded from the named character set (any letter case) to
// UTF-8, a byte that does not decode becoming U+FFFD; none when the system
// does not know the set.
std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset);

}  // namespace pal
