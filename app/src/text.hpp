#pragma once
// Small text helpers of the shell.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The text without leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);

// Valid UTF-8 text as UTF-16 little-endian bytes.
std::string utf8_to_utf16le(std::string_view text);

// UTF-16 little-endian bytes as UTF-8 text; none when the length is odd or a
// surrogate is unpaired.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes);

}  // namespace shell
