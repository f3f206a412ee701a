#pragma once
// Command lines as Windows programs read them back: the C runtime's rules,
// where backslashes count only before a quote.

#include <string>
#include <string_view>
#include <vector>

namespace pal::windows {

// The argument itself when it holds no blank or quote, else quoted.
std::wstring quoted_argument(std::wstring_view argument);

// The UTF-8 arguments, each quoted as needed, joined by single blanks.
std::wstring joined_arguments(const std::vector<std::string>& arguments);

}  // namespace pal::windows
