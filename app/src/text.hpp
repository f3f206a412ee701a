#pragma once
// Small text helpers of the shell.

#include <string_view>

namespace shell {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The text without leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace shell
