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

// What follows the program's name and the one blank after it in a command
// line, as written: a last argument that may hold blanks and quotation
// marks of its own. Empty when nothing follows.
std::wstring_view text_after_program(std::wstring_view command_line);

}  // namespace pal::windows
